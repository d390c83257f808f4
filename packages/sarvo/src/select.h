#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "sarvo/waker.h"

namespace sarvo {

namespace detail {
template <class R>
using select_slot_t = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// Forwards the first of two branch notifications to the waiting task.
class SelectState final : public Wakeable {
 public:
  void wake(unsigned tag) noexcept override {
    int expected = -1;
    if (winner.compare_exchange_strong(expected, static_cast<int>(tag))) outer.wake();
  }
  bool claim(int branch) noexcept {
    int expected = -1;
    return winner.compare_exchange_strong(expected, branch);
  }

  std::atomic<int> winner{-1};
  Waker outer;
};
}  // namespace detail

// Waits for whichever of two waitables is ready first and yields its result as alternative 0 or 1
// of a variant (a void result becomes std::monostate). The other wait is withdrawn, so it takes
// nothing: a channel keeps its message, a semaphore its permit. When both are ready at once, the
// first one wins.
template <class A, class B>
class Select {
 public:
  using Result = std::variant<detail::select_slot_t<wait_result_t<std::remove_reference_t<A>>>,
                              detail::select_slot_t<wait_result_t<std::remove_reference_t<B>>>>;

  Select(A&& a, B&& b) : a_(std::forward<A>(a)), b_(std::forward<B>(b)) {}

  bool ready() {
    if (a_.ready()) {
      state_->winner = 0;
      return true;
    }
    if (b_.ready()) {
      state_->winner = 1;
      return true;
    }
    return false;
  }

  bool park(Waker waker) {
    state_->outer = std::move(waker);
    if (!a_.park(Waker(state_, 0))) {
      state_->winner = 0;
      return false;
    }
    if (!b_.park(Waker(state_, 1))) {
      // b is ready; a may have won in the meantime, in which case its wake-up is on its way.
      return !state_->claim(1);
    }
    return true;
  }

  void cancel() noexcept {
    a_.cancel();
    b_.cancel();
  }

  Result take() {
    if (state_->winner.load() == 0) {
      b_.cancel();
      return Result(std::in_place_index<0>, slot(a_));
    }
    a_.cancel();
    return Result(std::in_place_index<1>, slot(b_));
  }

 private:
  template <class W>
  static auto slot(W& w) {
    if constexpr (std::is_void_v<wait_result_t<W>>) {
      w.take();
      return std::monostate{};
    } else {
      return w.take();
    }
  }

  A a_;
  B b_;
  std::shared_ptr<detail::SelectState> state_ = std::make_shared<detail::SelectState>();
};

template <class A, class B>
  requires Waitable<std::remove_reference_t<A>> && Waitable<std::remove_reference_t<B>>
Select<A, B> select(A&& a, B&& b) {
  return Select<A, B>(std::forward<A>(a), std::forward<B>(b));
}

}  // namespace sarvo
