/*
 * Arms a repeating monotonic timer for an event loop to poll and drains it after a tick.
 */
#include "tarnel/x11/frame_pacer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "kestrin_common/fatal.h"

namespace tarnel::native::x11 {

FramePacer::FramePacer() : timer_fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
  if (timer_fd_ < 0) kestrin_common::fatal(std::string("cannot create the frame timer: ") + std::strerror(errno));
  constexpr long period_ns = 16'000'000;
  // Interval, then first expiry; a zero first expiry would leave the timer disarmed.
  const itimerspec period{{0, period_ns}, {0, period_ns}};
  timerfd_settime(timer_fd_, 0, &period, nullptr);
}

FramePacer::~FramePacer() { close(timer_fd_); }

void FramePacer::acknowledge() {
  std::uint64_t ticks = 0;
  // Reading resets the expiry count, so missed ticks collapse into one; with none pending it fails
  // without blocking.
  [[maybe_unused]] const auto read_bytes = read(timer_fd_, &ticks, sizeof ticks);
}

}  // namespace tarnel::native::x11
