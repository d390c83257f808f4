/*
 * Runs queued jobs one after another through a single drain job on the blocking pool. Queueing
 * adds the job under the mutex and starts a drain only when none is pending; the drain takes jobs
 * until the queue is empty, then clears the flag and notifies waiters. The drain's closure shares
 * ownership of the state, so it outlives the last copy of the queue.
 */
#include "kestrin_browser/ui/preference_persistence.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace kestrin_browser::ui {

struct PreferencePersistence::Shared {
  explicit Shared(sarvo::Handle handle) : runtime(std::move(handle)) {}
  // A drain job the runtime dropped unstarted leaves its jobs here: run them rather than lose them.
  ~Shared() {
    for (auto& job : queue) job();
  }

  sarvo::Handle runtime;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<std::move_only_function<void()>> queue;
  bool draining = false;  // a drain job is queued on the pool or running
};

PreferencePersistence::PreferencePersistence(sarvo::Handle runtime) : shared_(std::make_shared<Shared>(std::move(runtime))) {}

void PreferencePersistence::enqueue(std::move_only_function<void()> job) const {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(std::move(job));
    // The pending drain will reach this job: it clears the flag only after finding the queue empty
    // under this same mutex.
    if (shared_->draining) return;
    shared_->draining = true;
  }
  (void)shared_->runtime.spawn_blocking([shared = shared_] { drain(shared); });
}

preferences::BlockingRunner PreferencePersistence::runner() const {
  return [queue = *this](std::move_only_function<void()> job) { queue.enqueue(std::move(job)); };
}

void PreferencePersistence::wait_idle() const {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return !shared_->draining && shared_->queue.empty(); });
}

void PreferencePersistence::drain(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->queue.empty()) {
        shared->draining = false;
        shared->idle.notify_all();
        return;
      }
      job = std::move(shared->queue.front());
      shared->queue.pop_front();
    }
    // The lock is released here, so a job may queue another one without deadlock.
    job();
  }
}

}  // namespace kestrin_browser::ui
