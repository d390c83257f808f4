#pragma once

#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "sarvo/waker.h"

namespace sarvo {

// Why a task has no result: it was aborted (or its runtime shut down first), or its body threw.
struct JoinError {
  enum class Kind { Cancelled, Panicked };
  Kind kind = Kind::Cancelled;
  std::string message;  // the exception's text for Panicked

  [[nodiscard]] bool is_cancelled() const { return kind == Kind::Cancelled; }
  [[nodiscard]] bool is_panic() const { return kind == Kind::Panicked; }
};

// "task was cancelled", or "task panicked: " followed by the exception's text.
[[nodiscard]] std::string to_string(const JoinError& error);

namespace detail {

class Abortable {
 public:
  virtual ~Abortable() = default;
  // Asks the work to stop: a task stops at its next await point, a blocking job only if it has not
  // started yet. Aborting finished work does nothing.
  virtual void abort() noexcept = 0;
  [[nodiscard]] virtual bool is_finished() const noexcept = 0;
};

// The result slot shared by a spawned piece of work and its join handle.
template <class T>
class JoinState : public Abortable {
 public:
  using Result = std::expected<T, JoinError>;

  void finish(Result result) {
    Waker waiter;
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      result_.emplace(std::move(result));
      finished_ = true;
      waiter = std::move(waiter_);
    }
    done_.notify_all();
    waiter.wake();
  }

  [[nodiscard]] bool is_finished() const noexcept override {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  bool park(Waker waker) {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    waiter_ = std::move(waker);
    return true;
  }

  void unpark() noexcept {
    Waker dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(waiter_);
  }

  Result take();

  Result wait_and_take() {
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return finished_; });
    }
    return take();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::optional<Result> result_;
  Waker waiter_;
};

[[noreturn]] void join_result_taken_twice();

template <class T>
auto JoinState<T>::take() -> Result {
  std::lock_guard lock(mutex_);
  if (!result_) join_result_taken_twice();
  Result result = std::move(*result_);
  result_.reset();
  return result;
}

}  // namespace detail

// A copyable handle that can abort a spawned task without owning its result.
class AbortHandle {
 public:
  AbortHandle() = default;
  explicit AbortHandle(std::shared_ptr<detail::Abortable> work) : work_(std::move(work)) {}

  void abort() const noexcept {
    if (work_) work_->abort();
  }
  [[nodiscard]] bool is_finished() const noexcept { return !work_ || work_->is_finished(); }

 private:
  std::shared_ptr<detail::Abortable> work_;
};

// The owner's handle of a spawned task or blocking job. co_await yields the result once, as
// std::expected<T, JoinError>. Dropping the handle detaches the work, which runs on.
template <class T>
class JoinHandle {
 public:
  using Result = std::expected<T, JoinError>;

  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

  void abort() const noexcept {
    if (state_) state_->abort();
  }
  [[nodiscard]] AbortHandle abort_handle() const { return AbortHandle(state_); }
  [[nodiscard]] bool is_finished() const noexcept { return state_ && state_->is_finished(); }
  [[nodiscard]] bool valid() const noexcept { return state_ != nullptr; }

  // Blocks the calling thread until the work ends. Never call it on a runtime worker or on the
  // thread that polls the work's local executor.
  Result blocking_join() { return state_->wait_and_take(); }

  // Waitable protocol (see waker.h).
  bool ready() { return state_->is_finished(); }
  bool park(Waker waker) { return state_->park(std::move(waker)); }
  void cancel() noexcept { state_->unpark(); }
  Result take() { return state_->take(); }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

}  // namespace sarvo
