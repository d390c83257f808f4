#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontrel {

// Per-guest frame times, summarised once per window of at least one second.
class FrameMetrics {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameMetrics(Clock::time_point window_start);

  // Adds one frame's duration; when a second or more has passed since the window began, returns
  // the window's line and starts the next window at `now`.
  [[nodiscard]] std::optional<std::string> add(Clock::duration frame, Clock::time_point now, std::string_view runtime);

 private:
  std::vector<Clock::duration> samples_;
  Clock::time_point window_start_;
};

}  // namespace pontrel
