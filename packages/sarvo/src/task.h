#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "sarvo/join_handle.h"
#include "sarvo/waker.h"

namespace sarvo {

template <class T = void>
class Task;

namespace detail {

class TaskCore;

// Where the steps of a task run: the runtime's worker threads, or a local executor that its owner
// polls. A scheduler also keeps a list of its live tasks so that shutting it down can end them.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Arranges for task->run() to be called soon on one of this scheduler's threads. A scheduler that
  // has shut down drops the request; its shutdown ends the task instead.
  virtual void schedule(std::shared_ptr<TaskCore> task) = 0;

  void track(const std::shared_ptr<TaskCore>& task);
  void untrack(TaskCore* task) noexcept;
  // Ends every task still alive (their frames are destroyed unfinished), until none is left.
  void destroy_tracked() noexcept;

 private:
  std::mutex mutex_;
  std::unordered_map<TaskCore*, std::weak_ptr<TaskCore>> live_;
};

// How to withdraw the wait a suspended task is parked in.
struct Parked {
  void* waitable = nullptr;
  void (*cancel)(void*) noexcept = nullptr;
};

// The scheduling state of one spawned coroutine. Every change happens under one mutex; the frame
// itself is only ever resumed by run(), on the scheduler's thread, one step at a time.
class TaskCore : public Wakeable, public std::enable_shared_from_this<TaskCore> {
 public:
  TaskCore(std::shared_ptr<Scheduler> scheduler, std::coroutine_handle<> root);
  ~TaskCore() override;

  void start();
  void run() noexcept;
  void wake(unsigned tag) noexcept override;
  void request_abort() noexcept;
  [[nodiscard]] bool abort_requested() const noexcept { return aborted_.load(std::memory_order_acquire); }
  [[nodiscard]] bool finished() const noexcept;
  // Ends the task at once without resuming it (shutdown of its scheduler).
  void destroy_now() noexcept;

  // Used by co_await inside the task while the coroutine is suspended.
  Waker begin_wait(std::coroutine_handle<> resume_point, Parked parked);
  void end_wait_early() noexcept;
  void suspend_for_abort(std::coroutine_handle<> resume_point) noexcept;

 protected:
  // The frame ran to its end: take the result, destroy the frame, publish the result.
  virtual void complete_frame() noexcept = 0;
  // Destroy the frame unfinished and publish a cancellation.
  virtual void cancel_frame() noexcept = 0;

  std::shared_ptr<Scheduler> scheduler_;
  std::coroutine_handle<> root_;

 private:
  enum class State { Scheduled, Running, Suspended, Finished };
  void end_aborted(Parked parked) noexcept;

  mutable std::mutex mutex_;
  State state_ = State::Scheduled;
  std::atomic<bool> aborted_{false};
  bool wake_pending_ = false;
  unsigned wait_id_ = 0;
  unsigned wait_counter_ = 0;
  std::coroutine_handle<> resume_point_;
  Parked parked_;
};

[[nodiscard]] std::string describe_exception(std::exception_ptr error);

// co_await of a waitable inside a task. An abort that was requested before the wait turns the await
// into a suspension that never resumes: the task ends there.
template <class W>
class WaitAdapter {
 public:
  WaitAdapter(W&& waitable, TaskCore* core) : waitable_(std::forward<W>(waitable)), core_(core) {}

  bool await_ready() {
    if (core_->abort_requested()) return false;
    return waitable_.ready();
  }
  bool await_suspend(std::coroutine_handle<> h) {
    if (core_->abort_requested()) {
      core_->suspend_for_abort(h);
      return true;
    }
    using Plain = std::remove_reference_t<W>;
    Parked parked{static_cast<void*>(std::addressof(waitable_)),
                  [](void* p) noexcept { static_cast<Plain*>(p)->cancel(); }};
    if (!waitable_.park(core_->begin_wait(h, parked))) {
      core_->end_wait_early();
      return false;
    }
    return true;
  }
  decltype(auto) await_resume() { return waitable_.take(); }

 private:
  W waitable_;  // a reference for lvalues, the object itself for temporaries
  TaskCore* core_;
};

template <class T>
class ValueSlot {
 public:
  template <class U>
  void return_value(U&& value) {
    value_.emplace(std::forward<U>(value));
  }
  T take_value() { return std::move(*value_); }

 private:
  std::optional<T> value_;
};

template <>
class ValueSlot<void> {
 public:
  void return_void() noexcept {}
  void take_value() noexcept {}
};

template <class T>
class Promise : public ValueSlot<T> {
 public:
  TaskCore* core = nullptr;
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  Task<T> get_return_object() noexcept;
  std::suspend_always initial_suspend() noexcept { return {}; }
  auto final_suspend() noexcept {
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept {
        auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    return FinalAwaiter{};
  }
  void unhandled_exception() noexcept { error = std::current_exception(); }

  template <class W>
    requires Waitable<std::remove_reference_t<W>>
  WaitAdapter<W> await_transform(W&& waitable) {
    return WaitAdapter<W>(std::forward<W>(waitable), core);
  }
  template <class U>
  auto await_transform(Task<U>&& child) noexcept;

  std::expected<T, JoinError> take_result() {
    if (error) return std::unexpected(JoinError{JoinError::Kind::Panicked, describe_exception(error)});
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return this->take_value();
    }
  }
};

// A spawned coroutine: its scheduling core and its result slot.
template <class T>
class CoroTask final : public JoinState<T>, public TaskCore {
 public:
  using Handle = std::coroutine_handle<Promise<T>>;
  CoroTask(std::shared_ptr<Scheduler> scheduler, Handle handle)
      : TaskCore(std::move(scheduler), handle), handle_(handle) {}
  ~CoroTask() override {
    if (handle_) handle_.destroy();
  }

  void abort() noexcept override { request_abort(); }
  [[nodiscard]] bool is_finished() const noexcept override { return JoinState<T>::is_finished(); }

 private:
  void complete_frame() noexcept override {
    auto result = handle_.promise().take_result();
    destroy_frame();
    this->finish(std::move(result));
  }
  void cancel_frame() noexcept override {
    destroy_frame();
    this->finish(std::unexpected(JoinError{JoinError::Kind::Cancelled, {}}));
  }
  void destroy_frame() noexcept {
    // Destroying the frame runs the destructors of everything the task held: guards release their
    // locks and permits, senders close their channels.
    auto handle = std::exchange(handle_, Handle{});
    root_ = {};
    if (handle) handle.destroy();
    scheduler_->untrack(this);
  }

  Handle handle_;
};

template <class T>
JoinHandle<T> spawn_on(const std::shared_ptr<Scheduler>& scheduler, Task<T> task);

}  // namespace detail

// A lazily started coroutine. It runs when it is spawned (sarvo::spawn, LocalExecutor::spawn) or
// when another task awaits it, in which case it runs inline as part of that task and its exception,
// if any, propagates to the awaiting task. Inside a task, co_await accepts other tasks and
// waitables only.
template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using value_type = T;

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  ~Task() {
    if (handle_) handle_.destroy();
  }

  [[nodiscard]] bool valid() const noexcept { return static_cast<bool>(handle_); }
  std::coroutine_handle<promise_type> release() noexcept { return std::exchange(handle_, {}); }

 private:
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise>::from_promise(*this));
}

template <class U>
class ChildAwaiter {
 public:
  ChildAwaiter(Task<U>&& child, TaskCore* core) : child_(std::move(child)), core_(core) {}
  ChildAwaiter(ChildAwaiter&& other) noexcept
      : child_(std::move(other.child_)), handle_(std::exchange(other.handle_, {})), core_(other.core_) {}
  ~ChildAwaiter() {
    if (handle_) handle_.destroy();
  }

  bool await_ready() noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    handle_ = child_.release();
    handle_.promise().core = core_;
    handle_.promise().continuation = parent;
    return handle_;
  }
  U await_resume() {
    auto& promise = handle_.promise();
    if (promise.error) std::rethrow_exception(promise.error);
    if constexpr (!std::is_void_v<U>) return promise.take_value();
  }

 private:
  Task<U> child_;
  std::coroutine_handle<Promise<U>> handle_;
  TaskCore* core_;
};

template <class T>
template <class U>
auto Promise<T>::await_transform(Task<U>&& child) noexcept {
  return ChildAwaiter<U>(std::move(child), core);
}

[[noreturn]] void spawn_of_empty_task();

template <class T>
JoinHandle<T> spawn_on(const std::shared_ptr<Scheduler>& scheduler, Task<T> task) {
  auto handle = task.release();
  if (!handle) spawn_of_empty_task();
  auto core = std::make_shared<CoroTask<T>>(scheduler, handle);
  handle.promise().core = core.get();
  scheduler->track(core);
  core->start();
  return JoinHandle<T>(std::static_pointer_cast<JoinState<T>>(core));
}

}  // namespace detail
}  // namespace sarvo
