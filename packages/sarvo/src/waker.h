#pragma once

#include <concepts>
#include <memory>
#include <utility>

namespace sarvo {

// Something a waker can notify: a task, or a combinator such as select that forwards the first
// notification it gets.
class Wakeable {
 public:
  virtual ~Wakeable() = default;
  virtual void wake(unsigned tag) noexcept = 0;
};

// A handle that tells a waiting task that what it waits for is ready. Cheap to copy, callable from
// any thread, and harmless when the waiter has gone or stopped waiting: a task ignores a waker that
// belongs to an earlier wait.
class Waker {
 public:
  Waker() = default;
  Waker(std::shared_ptr<Wakeable> target, unsigned tag) : target_(std::move(target)), tag_(tag) {}

  void wake() const noexcept {
    if (target_) target_->wake(tag_);
  }
  explicit operator bool() const noexcept { return target_ != nullptr; }

 private:
  std::shared_ptr<Wakeable> target_;
  unsigned tag_ = 0;
};

// The protocol of everything a task can wait on with co_await (channels, join handles, semaphores,
// timers, select). A task first asks ready(); when that is false it parks a waker. park() answers
// false when the waitable became ready in the meantime and kept no waker. Once ready() was true, or
// the parked waker was woken, take() yields the result. cancel() withdraws a wait that is no longer
// wanted (the task was aborted, or another branch of a select won): it must be safe in every state,
// and anything already handed to the waiter (a permit, a lock) is given back, so nothing is lost.
template <class W>
concept Waitable = requires(W& w, Waker k) {
  { w.ready() } -> std::same_as<bool>;
  { w.park(std::move(k)) } -> std::same_as<bool>;
  { w.cancel() } noexcept;
  w.take();
};

template <class W>
using wait_result_t = decltype(std::declval<W&>().take());

}  // namespace sarvo
