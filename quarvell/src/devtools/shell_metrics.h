#pragma once

// What the developer tools show, measured by the shell while they are visible: frame times of
// the shell and the guest and their difference, frames presented per second, the guest's frame
// capacity, its memory and start-up times, and the process's memory and CPU. Published into the
// developer hub at most five times a second. Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pontrel/runtime_kind.h"
#include "quarvell/devtools/developer_hub.h"
#include "quarvell/process_metrics.h"

namespace quarvell::devtools {

using Clock = std::chrono::steady_clock;

// A bounded window of samples in milliseconds; a full window drops its oldest sample first. The
// samples live in a ring of the window's size, made with the window, so adding never allocates.
class RollingMetric {
 public:
  static constexpr std::size_t shell_limit = 240;

  // A limit of 0 counts as 1.
  explicit RollingMetric(std::size_t limit = shell_limit);

  void add(double sample);
  void clear() {
    oldest_ = 0;
    count_ = 0;
  }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] std::size_t size() const { return count_; }
  // The 95th percentile: the sample at index round((n - 1) x 0.95) of the sorted samples; 0 when
  // empty.
  [[nodiscard]] double percentile() const;
  [[nodiscard]] double mean() const;

 private:
  // The sample `age` places after the oldest one.
  [[nodiscard]] double at(std::size_t age) const { return ring_[(oldest_ + age) % ring_.size()]; }

  std::vector<double> ring_;
  std::size_t oldest_ = 0;
  std::size_t count_ = 0;
};

class ShellMetricsCollector {
 public:
  // The clock is replaceable for tests.
  explicit ShellMetricsCollector(std::function<Clock::time_point()> clock = Clock::now);

  void activate_game(std::string guest_name, pontrel::RuntimeKind kind, double compile_ms, double instantiate_ms);
  void reset_samples();
  void finish_frame(Clock::duration host_frame, std::uint64_t guest_memory_bytes, const DeveloperHub& hub);
  // The frame's guest time: kept for the overhead and added to the guest window.
  void record_guest_frame(double milliseconds);
  // The guest failed or was stopped.
  void clear_game();

  // The runtime's per-frame switch: follows the hub's mode and takes its reset request.
  void follow_hub(const DeveloperHub& hub);

  std::optional<process_metrics::ProcessMetricsSampler> process_sampler;
  RollingMetric host_frame_ms;
  RollingMetric shell_overhead_ms;
  RollingMetric guest_frame_ms;
  std::string guest_name;
  std::string runtime_name;
  Clock::time_point fps_window_start;
  Clock::time_point last_snapshot_at;
  Clock::time_point last_process_sample_at;
  process_metrics::ProcessMetricsSample last_process_sample;
  double guest_frame_ms_this_frame = 0;
  double compile_ms = 0;
  double instantiate_ms = 0;
  std::uint32_t frames_in_window = 0;
  std::uint32_t display_fps = 0;
  bool active = false;
  bool app_running = false;

 private:
  [[nodiscard]] DeveloperMetricsSnapshot build_snapshot(std::uint64_t guest_memory_bytes) const;
  std::function<Clock::time_point()> clock_;
};

// Frames per second from the guest's mean frame time: 0 for an empty window.
[[nodiscard]] std::uint32_t guest_throughput_fps(const RollingMetric& guest_frames);

// "--" for 0 or less, "{:.2} ms" below 1, else "{:.1} ms".
[[nodiscard]] std::string format_metric_ms(double milliseconds);
// "--" for 0, then GB, MB, KB (powers of two) or "{} B".
[[nodiscard]] std::string format_metric_bytes(std::uint64_t bytes);

// x rounded half away from zero into an unsigned 32-bit value, saturating (0 for not a number).
[[nodiscard]] std::uint32_t round_to_u32(double x);

}  // namespace quarvell::devtools
