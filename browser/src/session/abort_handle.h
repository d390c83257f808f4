#pragma once

#include <functional>
#include <utility>

namespace kestrin_browser::session {

// Stops one asynchronous task at its next suspension point; aborting a finished task does nothing.
// Dropping the handle leaves the task running. The chrome wraps its runtime's abort handle in it.
class AbortHandle {
 public:
  explicit AbortHandle(std::function<void()> abort) : abort_(std::move(abort)) {}

  void abort() const {
    if (abort_) abort_();
  }

 private:
  std::function<void()> abort_;
};

}  // namespace kestrin_browser::session
