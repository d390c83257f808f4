/*
 * Collects frame timings while the developer tools are visible and turns them into snapshots for
 * the hub. Within a frame the calls have an order: follow_hub settles whether collection is on and
 * zeroes the guest's time, record_guest_frame notes what the guest took, and finish_frame
 * subtracts that from the host time to get the shell's share. finish_frame then checks three
 * separate intervals against one clock reading: the frame rate, the process sample and the
 * publication. While collection is off, the two recording calls return before they touch a window.
 */
#include "quarvell/devtools/shell_metrics.h"

#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <limits>
#include <vector>

#include "quarvell/printf_text.h"

namespace quarvell::devtools {
namespace {

using namespace std::chrono_literals;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

RollingMetric::RollingMetric(std::size_t limit) : ring_(std::max<std::size_t>(limit, 1)) {}

void RollingMetric::add(double sample) {
  if (count_ < ring_.size()) {
    // oldest_ stays 0 until the ring is full, so filling writes slots 0, 1, 2 in turn. With a
    // limit of 3, a fourth sample overwrites slot 0 and oldest_ becomes 1, which makes at(0) the
    // second sample.
    ring_[(oldest_ + count_) % ring_.size()] = sample;
    ++count_;
    return;
  }
  // Full: the newest sample takes the oldest one's place.
  ring_[oldest_] = sample;
  oldest_ = (oldest_ + 1) % ring_.size();
}

double RollingMetric::percentile() const {
  if (count_ == 0) return 0;
  std::vector<double> sorted;
  sorted.reserve(count_);
  for (std::size_t age = 0; age < count_; ++age) sorted.push_back(at(age));
  // A plain < is no valid ordering once a NaN is among the samples, and sorting with it would be
  // undefined; strong_order places every double, NaN included.
  std::stable_sort(sorted.begin(), sorted.end(), [](double a, double b) {
    return std::strong_order(a, b) == std::strong_ordering::less;
  });
  const std::size_t n = sorted.size();
  // For 240 samples this is round(239 x 0.95) = 227; for 2 it is round(0.95) = 1, the larger one.
  // n is at least 1 here, so n - 1 cannot wrap.
  const auto index = std::min(static_cast<std::size_t>(std::round(static_cast<double>(n - 1) * 0.95)), n - 1);
  return sorted[index];
}

double RollingMetric::mean() const {
  if (count_ == 0) return 0;
  double sum = 0;
  for (std::size_t age = 0; age < count_; ++age) sum += at(age);
  return sum / static_cast<double>(count_);
}

std::uint32_t round_to_u32(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  const double rounded = std::round(x);
  // Converting a double beyond the target's range is undefined, so the limit is tested before the
  // cast.
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

std::uint32_t guest_throughput_fps(const RollingMetric& guest_frames) {
  if (guest_frames.empty()) return 0;
  const double mean = guest_frames.mean();
  // The test keeps a zero mean out of the division and also turns a NaN into 0. A mean of 4 ms
  // gives 250.
  return mean > 0 ? round_to_u32(1000.0 / mean) : 0;
}

ShellMetricsCollector::ShellMetricsCollector(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {
  const Clock::time_point now = clock_();
  fps_window_start = now;
  last_snapshot_at = now;
  last_process_sample_at = now;
}

void ShellMetricsCollector::activate_game(std::string name, pontrel::RuntimeKind kind, double compile,
                                          double instantiate) {
  app_running = true;
  guest_name = std::move(name);
  runtime_name = std::string(pontrel::display(kind));
  compile_ms = compile;
  instantiate_ms = instantiate;
  // Dropping the samples keeps two guests from mixing in one percentile. Names and times are
  // stored even while collection is off, ready for a later snapshot.
  reset_samples();
}

void ShellMetricsCollector::clear_game() {
  app_running = false;
  guest_name.clear();
  runtime_name.clear();
  compile_ms = 0;
  instantiate_ms = 0;
  reset_samples();
}

void ShellMetricsCollector::reset_samples() {
  const Clock::time_point now = clock_();
  host_frame_ms.clear();
  shell_overhead_ms.clear();
  guest_frame_ms.clear();
  guest_frame_ms_this_frame = 0;
  fps_window_start = now;
  frames_in_window = 0;
  display_fps = 0;
  // Set back so that the next finished frame publishes at once.
  last_snapshot_at = now.time_since_epoch() >= 200ms ? now - 200ms : now;
  last_process_sample_at = now;
  last_process_sample = {};
  if (active) {
    process_sampler = process_metrics::ProcessMetricsSampler::primed();
  } else {
    process_sampler.reset();
  }
}

void ShellMetricsCollector::follow_hub(const DeveloperHub& hub) {
  const DeveloperToolsMode mode = hub.mode();
  const bool visible = mode == DeveloperToolsMode::Hud || mode == DeveloperToolsMode::Panel;
  if (visible != active) {
    // Set before reset_samples, which reads active to decide whether to make a process sampler.
    active = visible;
    if (visible) {
      reset_samples();
    } else {
      process_sampler.reset();
      hub.inner().reset_requested.store(false, std::memory_order_relaxed);
    }
  }
  // The exchange comes first in the condition, so a request is consumed even while inactive and
  // causes one reset at most.
  if (hub.inner().reset_requested.exchange(false, std::memory_order_relaxed) && active) reset_samples();
  // A frame in which no guest time is recorded therefore counts wholly as shell overhead.
  guest_frame_ms_this_frame = 0;
}

void ShellMetricsCollector::record_guest_frame(double ms) {
  if (!active) return;
  guest_frame_ms_this_frame = ms;
  guest_frame_ms.add(ms);
}

void ShellMetricsCollector::finish_frame(Clock::duration host_frame, std::uint64_t guest_memory_bytes,
                                         const DeveloperHub& hub) {
  if (!active) return;
  const double host = milliseconds(host_frame);
  host_frame_ms.add(host);
  const double difference = host - guest_frame_ms_this_frame;
  // A host time of 16 ms with 12.5 ms of guest time adds 3.5; a guest time above the host time
  // adds 0.
  shell_overhead_ms.add(std::isnan(difference) ? 0.0 : std::max(difference, 0.0));
  ++frames_in_window;

  const Clock::time_point now = clock_();
  const double window_seconds = std::max(0.0, std::chrono::duration<double>(now - fps_window_start).count());
  if (window_seconds >= 1.0) {
    // Divides by the real length of the window, which may exceed a second: 90 frames in 1.5 s give
    // 60.
    display_fps = round_to_u32(frames_in_window / window_seconds);
    frames_in_window = 0;
    fps_window_start = now;
  }
  // Runs before the publication below, so a snapshot due in the same frame carries the new sample.
  if (now - last_process_sample_at >= 500ms) {
    if (process_sampler) last_process_sample = process_sampler->sample();
    last_process_sample_at = now;
  }
  if (now - last_snapshot_at < 200ms) return;
  last_snapshot_at = now;
  hub.publish(build_snapshot(guest_memory_bytes));
}

// Each percentile copies and sorts its window, a cost paid once per publication and not per frame.
DeveloperMetricsSnapshot ShellMetricsCollector::build_snapshot(std::uint64_t guest_memory_bytes) const {
  DeveloperMetricsSnapshot s;
  s.guest_name = guest_name;
  s.runtime_name = runtime_name;
  s.display_fps = display_fps;
  s.host_frame_p95_ms = host_frame_ms.percentile();
  s.shell_overhead_p95_ms = shell_overhead_ms.percentile();
  s.guest_frame_p95_ms = guest_frame_ms.percentile();
  s.guest_cpu_throughput_fps = guest_throughput_fps(guest_frame_ms);
  s.process_cpu_percent = last_process_sample.cpu_percent;
  s.process_memory_bytes = last_process_sample.memory_bytes;
  s.process_metrics_available = last_process_sample.available;
  s.guest_memory_bytes = guest_memory_bytes;
  s.compile_ms = compile_ms;
  s.instantiate_ms = instantiate_ms;
  s.app_running = app_running;
  return s;
}

std::string format_metric_ms(double ms) {
  // Written as a negation so that NaN also gives "--".
  if (!(ms > 0)) return "--";
  if (ms < 1) return printf_text("%.2f ms", ms);
  return printf_text("%.1f ms", ms);
}

std::string format_metric_bytes(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
  if (bytes == 0) return "--";
  // Units go from largest to smallest, and the first that fits wins: 1536 bytes print as "1.5 KB",
  // 1023 as "1023 B".
  if (bytes >= gib) return printf_text("%.2f GB", static_cast<double>(bytes) / gib);
  if (bytes >= mib) return printf_text("%.1f MB", static_cast<double>(bytes) / mib);
  if (bytes > 1023) return printf_text("%.1f KB", static_cast<double>(bytes) / kib);
  return printf_text("%" PRIu64 " B", bytes);
}

}  // namespace quarvell::devtools
