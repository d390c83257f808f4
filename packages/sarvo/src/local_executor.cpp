/*
 * Queues woken tasks under a mutex and runs them in batches on the thread that calls poll().
 * schedule() appends a task and calls the wake-up callback if the queue was empty; poll() swaps
 * the whole queue out, runs it, then looks again for what arrived meanwhile. Destruction closes
 * the queue first, so that wake-ups from dying tasks are dropped.
 */
#include "sarvo/local_executor.h"

#include <deque>
#include <mutex>

namespace sarvo {
namespace detail {

class LocalScheduler final : public Scheduler {
 public:
  void schedule(std::shared_ptr<TaskCore> task) override {
    // Copied under the lock but called after it, so the callback can use this scheduler without
    // deadlocking.
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      const bool was_empty = ready_.empty();
      ready_.push_back(std::move(task));
      if (was_empty) callback = wake_callback_;
    }
    if (callback) callback();
  }

  std::deque<std::shared_ptr<TaskCore>> take_ready() {
    std::lock_guard lock(mutex_);
    return std::exchange(ready_, {});
  }

  void set_wake_callback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    wake_callback_ = std::move(callback);
  }

  bool has_ready() const {
    std::lock_guard lock(mutex_);
    return !ready_.empty();
  }

  void close() {
    // Declared outside the lock's scope so that the references go after the unlock: releasing a
    // last one can run destructors that schedule other tasks, which takes mutex_ again.
    std::deque<std::shared_ptr<TaskCore>> dropped;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      dropped = std::exchange(ready_, {});
      wake_callback_ = nullptr;
    }
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<TaskCore>> ready_;
  std::function<void()> wake_callback_;
  bool closed_ = false;
};

}  // namespace detail

LocalExecutor::LocalExecutor() : scheduler_(std::make_shared<detail::LocalScheduler>()) {}

LocalExecutor::~LocalExecutor() {
  scheduler_->close();
  scheduler_->destroy_tracked();
}

std::size_t LocalExecutor::poll() {
  // Bounded rounds, so that tasks that keep waking each other cannot hold the caller forever; the
  // wake-up callback has already asked for another poll in that case.
  constexpr int max_rounds = 64;
  std::size_t steps = 0;
  for (int round = 0; round < max_rounds; ++round) {
    // A task that wakes itself lands in the fresh queue, so one such task alone makes 64 steps,
    // one per round.
    auto ready = scheduler_->take_ready();
    if (ready.empty()) break;
    for (auto& task : ready) {
      task->run();
      ++steps;
    }
  }
  return steps;
}

void LocalExecutor::set_wake_callback(std::function<void()> callback) { scheduler_->set_wake_callback(std::move(callback)); }

bool LocalExecutor::has_ready_tasks() const { return scheduler_->has_ready(); }

std::shared_ptr<detail::Scheduler> LocalExecutor::scheduler() const { return scheduler_; }

}  // namespace sarvo
