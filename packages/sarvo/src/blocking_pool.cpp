#include "sarvo/blocking_pool.h"

#include <thread>

#include "sarvo/runtime_core.h"

namespace sarvo::detail {

BlockingPool::BlockingPool(RuntimeCore* runtime, std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : runtime_(runtime), max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::submit(BlockingJob job) {
  std::unique_lock lock(shared_->mutex);
  if (shared_->shutting_down) {
    lock.unlock();
    job(false);
    return;
  }
  shared_->queue.push_back(std::move(job));
  // A thread woken for an earlier job still counts as idle until it takes that job: a job beyond
  // the idle threads gets a thread of its own, or it could wait behind one that blocks for as long
  // as it likes (a transfer whose server never answers) while the pool is far below its limit.
  if (shared_->queue.size() <= shared_->idle) {
    shared_->work.notify_one();
    return;
  }
  if (shared_->threads >= max_threads_) return;
  ++shared_->threads;
  try {
    std::thread(worker, shared_, runtime_, keep_alive_).detach();
  } catch (...) {
    // Without a new thread the job waits for a running one; with none at all it is dropped.
    --shared_->threads;
    if (shared_->threads == 0) {
      auto dropped = std::move(shared_->queue);
      shared_->queue.clear();
      lock.unlock();
      for (auto& queued : dropped) queued(false);
    }
  }
}

void BlockingPool::worker(std::shared_ptr<Shared> shared, RuntimeCore* runtime, std::chrono::milliseconds keep_alive) {
  current_runtime() = runtime;
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->queue.empty()) {
      if (shared->shutting_down) break;
      ++shared->idle;
      const bool woken = shared->work.wait_for(lock, keep_alive, [&] { return !shared->queue.empty() || shared->shutting_down; });
      --shared->idle;
      if (!woken) break;
      continue;
    }
    BlockingJob job = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    job(true);
    job = nullptr;  // release what the job captured before taking the lock again
    lock.lock();
  }
  --shared->threads;
  current_runtime() = nullptr;
  shared->all_gone.notify_all();
}

void BlockingPool::shutdown() {
  std::deque<BlockingJob> dropped;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->shutting_down = true;
    dropped = std::move(shared_->queue);
    shared_->queue.clear();
    shared_->work.notify_all();
  }
  for (auto& job : dropped) job(false);
  std::unique_lock lock(shared_->mutex);
  shared_->all_gone.wait(lock, [&] { return shared_->threads == 0; });
}

}  // namespace sarvo::detail
