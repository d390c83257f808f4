#pragma once

// Polled futures: the application's main future and the coroutines are advanced by the frame loop,
// one poll per frame, with a waker that must never be woken (the loop polls on its own schedule).
//
// A future is anything with `poll(TaskContext&) -> Poll<T>`; `Future<T>` is the type-erased
// interface and `BoxFuture<T>` an owned one. `Task<T>` turns a C++ coroutine into a future: each
// `co_await` of a future polls it, and a pending one suspends the task until the next poll.
//
//   orvale::exec::Task<> main_loop() {
//     for (;;) {
//       draw_the_frame();
//       co_await orvale::window::next_frame();
//     }
//   }

#include <concepts>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "kestrin_common/fatal.h"

namespace orvale::exec {

// ---------------------------------------------------------------------------------------------
// Wakers

struct WakerVTable {
  const void* (*clone)(const void* data);
  void (*wake)(const void* data);
  void (*wake_by_ref)(const void* data);
  void (*drop)(const void* data);
};

class Waker {
 public:
  Waker(const void* data, const WakerVTable* vtable) : data_(data), vtable_(vtable) {}
  Waker(const Waker& other) : data_(other.vtable_->clone(other.data_)), vtable_(other.vtable_) {}
  Waker& operator=(const Waker& other) {
    if (this != &other) {
      vtable_->drop(data_);
      data_ = other.vtable_->clone(other.data_);
      vtable_ = other.vtable_;
    }
    return *this;
  }
  ~Waker() { vtable_->drop(data_); }

  void wake() const { vtable_->wake(data_); }
  void wake_by_ref() const { vtable_->wake_by_ref(data_); }
  [[nodiscard]] const WakerVTable* vtable() const { return vtable_; }
  [[nodiscard]] const void* data() const { return data_; }

 private:
  const void* data_;
  const WakerVTable* vtable_;
};

// The framework waker: cloning and dropping cost nothing; waking stops the program.
[[nodiscard]] Waker waker();

// What a poll is given: the waker of the task being polled.
class TaskContext {
 public:
  explicit TaskContext(const Waker& waker) : waker_(waker) {}
  [[nodiscard]] const Waker& waker() const { return waker_; }

 private:
  const Waker& waker_;
};

// ---------------------------------------------------------------------------------------------
// Futures

// The value of a finished future with no output.
struct Ready {};

template <class T>
using Output = std::conditional_t<std::is_void_v<T>, Ready, T>;

// Nothing while pending; the output once ready.
template <class T>
using Poll = std::optional<Output<T>>;

template <class T = void>
class Future {
 public:
  virtual ~Future() = default;

  [[nodiscard]] virtual Poll<T> poll(TaskContext& cx) = 0;

 protected:
  Future() = default;
  Future(Future&&) = default;
  Future& operator=(Future&&) = default;
};

// An owned, type-erased future; the heap keeps its address fixed while it is polled.
template <class T = void>
using BoxFuture = std::unique_ptr<Future<T>>;

namespace detail {

template <class F>
concept PollableValue = requires(F& f, TaskContext& cx) { f.poll(cx); };
template <class F>
concept PollablePointer = requires(F& f, TaskContext& cx) { f->poll(cx); };

template <class F>
auto poll_future(F& future, TaskContext& cx) {
  if constexpr (PollableValue<F>) {
    return future.poll(cx);
  } else {
    return future->poll(cx);
  }
}

template <class F>
using PollResult = decltype(poll_future(std::declval<F&>(), std::declval<TaskContext&>()));

// The state a task shares with the awaiters of its body.
struct TaskState {
  TaskContext* cx = nullptr;            // set while the body runs inside a poll
  void* awaited = nullptr;              // the awaiter of the pending future, if any
  bool (*poll_awaited)(void* awaiter, TaskContext& cx) = nullptr;
};

// Awaits one future inside a task: polls it right away, and again at every poll of the task
// until it is ready.
template <class F>
class FutureAwaiter {
 public:
  FutureAwaiter(F&& future, TaskState& state) : future_(std::forward<F>(future)), state_(state) {}

  bool await_ready() { return poll_once(*state_.cx); }
  void await_suspend(std::coroutine_handle<>) {
    state_.awaited = this;
    state_.poll_awaited = [](void* self, TaskContext& cx) { return static_cast<FutureAwaiter*>(self)->poll_once(cx); };
  }
  auto await_resume() {
    using Value = typename PollResult<std::remove_reference_t<F>>::value_type;
    if constexpr (std::is_same_v<Value, Ready>) {
      return;
    } else {
      return std::move(*value_);
    }
  }

 private:
  bool poll_once(TaskContext& cx) {
    value_ = poll_future(future_, cx);
    return value_.has_value();
  }

  F future_;  // a reference for an lvalue, the future itself for a temporary
  TaskState& state_;
  PollResult<std::remove_reference_t<F>> value_;
};

template <class T>
struct PromiseResult {
  std::optional<T> result;
  void return_value(T value) { result = std::move(value); }
};

template <>
struct PromiseResult<void> {
  std::optional<Ready> result;
  void return_void() { result = Ready{}; }
};

}  // namespace detail

// A coroutine as a future. It starts at its first poll.
template <class T = void>
class [[nodiscard]] Task final : public Future<T> {
 public:
  struct promise_type : detail::PromiseResult<T> {
    detail::TaskState state;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() { kestrin_common::fatal("a framework task ended with an exception"); }

    template <class F>
      requires detail::PollableValue<std::remove_reference_t<F>> || detail::PollablePointer<std::remove_reference_t<F>>
    auto await_transform(F&& future) {
      return detail::FutureAwaiter<F>(std::forward<F>(future), state);
    }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() override {
    if (handle_) handle_.destroy();
  }

  Poll<T> poll(TaskContext& cx) override {
    promise_type& promise = handle_.promise();
    if (handle_.done()) kestrin_common::fatal("a framework task was polled after it completed");
    detail::TaskState& state = promise.state;
    if (state.poll_awaited != nullptr) {
      if (!state.poll_awaited(state.awaited, cx)) return std::nullopt;
      state.poll_awaited = nullptr;
      state.awaited = nullptr;
    }
    state.cx = &cx;
    handle_.resume();
    state.cx = nullptr;
    if (!handle_.done()) return std::nullopt;
    return std::move(promise.result);
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

// Moves a future onto the heap behind the type-erased interface.
template <class F>
[[nodiscard]] auto boxed(F future) {
  using Value = typename detail::PollResult<F>::value_type;
  using Out = std::conditional_t<std::is_same_v<Value, Ready>, void, Value>;
  return BoxFuture<Out>(std::make_unique<F>(std::move(future)));
}

}  // namespace orvale::exec
