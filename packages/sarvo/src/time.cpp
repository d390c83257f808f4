/*
 * Implements a one-shot timed wait for tasks. The first park() builds a shared timer operation, so
 * the countdown starts there and not at construction; its handler sets a flag and wakes the task,
 * and ready() reads that flag. Queued handlers share ownership of the operation, so a Sleep can be
 * destroyed while they are still pending.
 */
#include "sarvo/time.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>

#include "sarvo/runtime_core.h"

namespace sarvo {
namespace detail {

class TimerOp : public std::enable_shared_from_this<TimerOp> {
 public:
  TimerOp(asio::io_context& io, std::chrono::nanoseconds duration) : timer_(io, duration) {}

  void start(Waker waker) {
    // Every use of the timer object runs on the runtime's workers: asio timers are not safe to use
    // from two threads at once.
    asio::post(timer_.get_executor(), [self = shared_from_this(), waker = std::move(waker)]() mutable {
      // A cancel() that comes before this handler runs keeps the timer from being armed at all.
      if (self->cancelled_.load(std::memory_order_acquire)) return;
      self->timer_.async_wait([self, waker = std::move(waker)](const std::error_code& ec) {
        // The handler may already be queued with a success code when the timer is cancelled, so ec
        // alone is not enough.
        if (ec || self->cancelled_.load(std::memory_order_acquire)) return;
        // Set before the wake, so that the woken task finds fired() true.
        self->fired_.store(true, std::memory_order_release);
        waker.wake();
      });
    });
  }

  void cancel() noexcept {
    cancelled_.store(true, std::memory_order_release);
    try {
      asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
    } catch (...) {
      // The runtime has shut down: the timer will never fire anyway.
    }
  }

  [[nodiscard]] bool fired() const noexcept { return fired_.load(std::memory_order_acquire); }

 private:
  asio::steady_timer timer_;
  std::atomic<bool> fired_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace detail

Sleep::Sleep(Handle runtime, std::chrono::nanoseconds duration) : runtime_(std::move(runtime)), duration_(duration) {}
// Moving empties the source's op_, so its destructor cancels nothing.
Sleep::Sleep(Sleep&&) noexcept = default;
Sleep::~Sleep() { cancel(); }

bool Sleep::ready() {
  // A zero or negative duration is ready at once and never creates a timer.
  if (duration_.count() <= 0) return true;
  return op_ && op_->fired();
}

bool Sleep::park(Waker waker) {
  if (!op_) op_ = std::make_shared<detail::TimerOp>(runtime_.core().io(), duration_);
  if (op_->fired()) return false;
  op_->start(std::move(waker));
  return true;
}

void Sleep::cancel() noexcept {
  if (op_ && !op_->fired()) op_->cancel();
  op_.reset();
}

Sleep sleep(std::chrono::nanoseconds duration) { return Sleep(Handle::current(), duration); }

}  // namespace sarvo
