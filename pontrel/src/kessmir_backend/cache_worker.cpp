/*
 * Runs queued jobs on one thread, outside the lock, so offering a job never waits for another to
 * finish. One mutex guards the queue and both flags; closing still lets the loop drain the queue,
 * after which the join can return.
 */
#include "pontrel/kessmir_backend/cache_worker.h"

namespace pontrel::kessmir_backend {

CacheWorker::CacheWorker(std::size_t queue_size) : queue_size_(queue_size), thread_([this] { run(); }) {}

CacheWorker::~CacheWorker() { shut_down(); }

bool CacheWorker::offer(Job job) {
  {
    const std::lock_guard lock(mutex_);
    if (closing_ || queue_.size() >= queue_size_) return false;
    queue_.push_back(std::move(job));
  }
  // The worker and `wait_idle` callers share this condition, so waking just one could miss the
  // worker.
  changed_.notify_all();
  return true;
}

void CacheWorker::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.empty() && !running_job_; });
}

void CacheWorker::shut_down() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  stop_.request_stop();
  changed_.notify_all();
  std::call_once(joined_, [this] { thread_.join(); });
}

void CacheWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;  // closing, and nothing is left to run
      job = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so `wait_idle` cannot see an empty queue while a job
      // is in hand.
      running_job_ = true;
    }
    job(stop_.get_token());
    job = nullptr;  // what the job held goes before the worker counts as idle
    {
      const std::lock_guard lock(mutex_);
      running_job_ = false;
    }
    changed_.notify_all();
  }
}

}  // namespace pontrel::kessmir_backend
