/*
 * Drives each spawned coroutine through the states Scheduled, Running, Suspended and Finished.
 * run() resumes the frame for one step, then decides under the mutex whether to complete, abort,
 * suspend or requeue it, taking into account wakes and aborts that came in during the step.
 * begin_wait() numbers each wait, which lets wake() ignore stale wakers. Schedulers track their
 * live tasks so that shutdown can end those that will not be resumed.
 */
#include "sarvo/task.h"

#include <vector>

#include "kestrin_common/fatal.h"

namespace sarvo {

std::string to_string(const JoinError& error) {
  if (error.is_cancelled()) return "task was cancelled";
  return "task panicked: " + error.message;
}

namespace detail {

void join_result_taken_twice() { kestrin_common::fatal("join handle polled after completion"); }

void spawn_of_empty_task() { kestrin_common::fatal("spawned an empty task"); }

std::string describe_exception(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void Scheduler::track(const std::shared_ptr<TaskCore>& task) {
  std::lock_guard lock(mutex_);
  // A weak reference, so that the list does not keep alive a task that nothing else holds.
  live_.emplace(task.get(), task);
}

void Scheduler::untrack(TaskCore* task) noexcept {
  std::lock_guard lock(mutex_);
  live_.erase(task);
}

void Scheduler::destroy_tracked() noexcept {
  for (;;) {
    // Strong references are collected under the lock but the tasks are ended after it, since
    // destroying a frame calls untrack(), which takes the same mutex.
    std::vector<std::shared_ptr<TaskCore>> tasks;
    {
      std::lock_guard lock(mutex_);
      for (auto it = live_.begin(); it != live_.end();) {
        if (auto task = it->second.lock()) {
          tasks.push_back(std::move(task));
          ++it;
        } else {
          it = live_.erase(it);
        }
      }
    }
    if (tasks.empty()) return;
    // Ending one task can release others (their last waker goes with its frame); each is ended
    // here or in the next round.
    for (auto& task : tasks) task->destroy_now();
  }
}

TaskCore::TaskCore(std::shared_ptr<Scheduler> scheduler, std::coroutine_handle<> root)
    : scheduler_(std::move(scheduler)), root_(root), resume_point_(root) {}

TaskCore::~TaskCore() = default;

// The state is already Scheduled from construction, so the first step needs only queuing. The task
// must be owned by a shared_ptr by now.
void TaskCore::start() { scheduler_->schedule(shared_from_this()); }

bool TaskCore::finished() const noexcept {
  std::lock_guard lock(mutex_);
  return state_ == State::Finished;
}

void TaskCore::run() noexcept {
  std::coroutine_handle<> resume_point;
  {
    std::lock_guard lock(mutex_);
    // destroy_now() may have finished the task while this call was still queued.
    if (state_ != State::Scheduled) return;
    state_ = State::Running;
    resume_point = resume_point_;
  }
  // Resumed without the mutex, because a co_await inside the step calls begin_wait(), which locks
  // it. A task aborted beforehand skips the step and ends below.
  if (!abort_requested()) resume_point.resume();

  Parked parked;
  {
    std::unique_lock lock(mutex_);
    // The root is tested rather than the resume point, which may belong to an awaited child that
    // has ended or is waiting itself.
    if (root_.done()) {
      state_ = State::Finished;
      lock.unlock();
      complete_frame();
      return;
    }
    if (abort_requested()) {
      state_ = State::Finished;
      parked = std::exchange(parked_, {});
      wait_id_ = 0;
      lock.unlock();
      end_aborted(parked);
      return;
    }
    // A wake can arrive after the wait was registered but before the step returned here. wake()
    // then only sets this flag, and the task is requeued instead of suspended; otherwise that wake
    // would be lost.
    if (!wake_pending_) {
      state_ = State::Suspended;
      return;
    }
    wake_pending_ = false;
    state_ = State::Scheduled;
  }
  scheduler_->schedule(shared_from_this());
}

void TaskCore::wake(unsigned tag) noexcept {
  {
    std::lock_guard lock(mutex_);
    // For example, the first wake of wait 7 sets wait_id_ to 0, so a second one is ignored, and it
    // cannot match wait 8 either.
    if (tag == 0 || tag != wait_id_) return;  // a waker of an earlier wait
    wait_id_ = 0;
    parked_ = {};
    if (state_ == State::Running) {
      wake_pending_ = true;
      return;
    }
    // An abort has already queued the task while its wait was open, so one entry is enough.
    if (state_ != State::Suspended) return;
    state_ = State::Scheduled;
  }
  scheduler_->schedule(shared_from_this());
}

void TaskCore::request_abort() noexcept {
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Finished) return;
    aborted_.store(true, std::memory_order_release);
    if (state_ != State::Suspended) return;  // a running task sees the flag when it suspends
    state_ = State::Scheduled;
  }
  scheduler_->schedule(shared_from_this());
}

void TaskCore::destroy_now() noexcept {
  Parked parked;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::Finished) return;
    // Set before the frame goes, so that a queued run() or late wake leaves the task alone. No
    // step may be running now; the runtime joins its workers first.
    state_ = State::Finished;
    aborted_.store(true, std::memory_order_release);
    parked = std::exchange(parked_, {});
    wait_id_ = 0;
  }
  end_aborted(parked);
}

void TaskCore::end_aborted(Parked parked) noexcept {
  // The wait is withdrawn while the frame still exists, since the waitable may live inside it.
  if (parked.cancel) parked.cancel(parked.waitable);
  cancel_frame();
}

Waker TaskCore::begin_wait(std::coroutine_handle<> resume_point, Parked parked) {
  std::lock_guard lock(mutex_);
  resume_point_ = resume_point;
  parked_ = parked;
  // Zero means no open wait, so when the counter wraps from its maximum to 0 it moves on to 1.
  if (++wait_counter_ == 0) wait_counter_ = 1;
  wait_id_ = wait_counter_;
  return Waker(shared_from_this(), wait_id_);
}

void TaskCore::end_wait_early() noexcept {
  std::lock_guard lock(mutex_);
  wait_id_ = 0;
  parked_ = {};
  // The coroutine continues without suspending, so a wake already noted for this wait must not
  // requeue it at its next suspension.
  wake_pending_ = false;
}

void TaskCore::suspend_for_abort(std::coroutine_handle<> resume_point) noexcept {
  std::lock_guard lock(mutex_);
  resume_point_ = resume_point;
  parked_ = {};
  // With no open wait, no waker can queue the task; run() sees the abort flag after this step and
  // ends it.
  wait_id_ = 0;
}

}  // namespace detail
}  // namespace sarvo
