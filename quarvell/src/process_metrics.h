#pragma once

// The process's memory footprint and CPU use as the operating system reports them: the private
// (dirty and swapped) memory from /proc/self/smaps_rollup, or the resident size from
// /proc/self/status where that is missing, and user plus system CPU time from getrusage.

#include <chrono>
#include <cstdint>
#include <optional>

namespace quarvell::process_metrics {

using Clock = std::chrono::steady_clock;

struct ProcessMetricsSample {
  double cpu_percent = 0;  // 100 = one logical core fully busy
  std::uint64_t memory_bytes = 0;
  bool available = false;  // the operating system answered
  friend bool operator==(const ProcessMetricsSample&, const ProcessMetricsSample&) = default;
};

// The process's physical memory footprint in bytes, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::uint64_t> memory_footprint_bytes();
// The process's accumulated user and system CPU time in seconds.
[[nodiscard]] std::optional<double> cpu_time_seconds();
// The calling thread's accumulated CPU time (0 when the clock cannot be read).
[[nodiscard]] std::chrono::nanoseconds thread_cpu_time();

// Samples against the previous successful reading.
class ProcessMetricsSampler {
 public:
  struct Reading {
    std::uint64_t memory_bytes = 0;
    double cpu_seconds = 0;
    Clock::time_point at;
  };

  ProcessMetricsSampler() = default;
  // Primed with a reading taken now; without one when a query fails.
  [[nodiscard]] static ProcessMetricsSampler primed();

  // A failed query answers {0, 0, not available} and keeps the previous reading.
  [[nodiscard]] ProcessMetricsSample sample();
  // The CPU share between two readings: 0 without a previous one or without elapsed time.
  [[nodiscard]] static double cpu_percent(const std::optional<Reading>& previous, const Reading& now);

 private:
  std::optional<Reading> previous_;
};

}  // namespace quarvell::process_metrics
