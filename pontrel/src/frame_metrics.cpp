/*
 * Collects frame durations and, on the first frame that arrives a second or more after the window
 * began, sorts them into a line of rate and percentiles. No timer runs, so a window ends only when
 * a frame is added.
 */
#include "pontrel/frame_metrics.h"

#include <algorithm>
#include <cstdio>

namespace pontrel {

namespace {

constexpr std::size_t reserved_samples = 512;

double milliseconds(FrameMetrics::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

FrameMetrics::FrameMetrics(Clock::time_point window_start) : window_start_(window_start) {
  samples_.reserve(reserved_samples);
}

std::optional<std::string> FrameMetrics::add(Clock::duration frame, Clock::time_point now, std::string_view runtime) {
  samples_.push_back(frame);
  const auto window = now - window_start_;
  if (window < std::chrono::seconds(1)) return std::nullopt;

  std::ranges::sort(samples_);
  // At least 1, since a sample was just added, so n - 1 cannot wrap. With 60 samples, p50 reads
  // index 59 * 50 / 100 = 29 and p95 index 56.
  const std::size_t n = samples_.size();
  const double rate = static_cast<double>(n) / std::chrono::duration<double>(window).count();
  char line[256];
  std::snprintf(line, sizeof line,
                "[pontrel/metrics] runtime=%.*s frames=%zu rate=%.1ffps guest_frame_ms={p50:%.3f,p95:%.3f,max:%.3f}",
                static_cast<int>(runtime.size()), runtime.data(), n, rate, milliseconds(samples_[(n - 1) * 50 / 100]),
                milliseconds(samples_[(n - 1) * 95 / 100]), milliseconds(samples_.back()));
  samples_.clear();
  window_start_ = now;
  return std::string(line);
}

}  // namespace pontrel
