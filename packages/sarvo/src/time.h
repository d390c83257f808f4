#pragma once

#include <chrono>
#include <memory>

#include "sarvo/runtime.h"
#include "sarvo/waker.h"

namespace sarvo {

namespace detail {
class TimerOp;
}

// A waitable that is ready once its duration has passed, counted from when a task starts waiting on
// it. Its timer runs on the runtime that was current when it was made.
class Sleep {
 public:
  Sleep(Handle runtime, std::chrono::nanoseconds duration);
  Sleep(Sleep&&) noexcept;
  Sleep(const Sleep&) = delete;
  ~Sleep();

  bool ready();
  bool park(Waker waker);
  void cancel() noexcept;
  void take() noexcept {}

 private:
  Handle runtime_;
  std::chrono::nanoseconds duration_;
  std::shared_ptr<detail::TimerOp> op_;
};

[[nodiscard]] Sleep sleep(std::chrono::nanoseconds duration);

}  // namespace sarvo
