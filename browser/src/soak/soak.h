#pragma once

// An unattended endurance check of a running guest: wait until the guest runs and is measurable,
// let it warm up, sample the developer hub's figures at a fixed interval for a fixed time, judge
// the samples (frame rate, memory growth, thread and descriptor growth), write a JSON report, print
// the verdict on standard error and close the program. Runs on its own thread,
// "browser-soak-monitor", and reads the shell only through DeveloperHub::diagnostics.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarvell/devtools/developer_hub.h"

namespace kestrin_browser::soak {

using Duration = std::chrono::nanoseconds;

struct SoakLimits {
  std::uint32_t minimum_display_fps = 0;
  double maximum_memory_slope_mib_per_minute = 0;
  double maximum_memory_range_mib = 0;
  double maximum_guest_memory_range_mib = 0;
  std::uint64_t maximum_thread_growth = 0;
  std::uint64_t maximum_file_descriptor_growth = 0;
};

struct LocalSoakConfig {
  std::filesystem::path guest_path;  // only copied into the report
  std::filesystem::path report_path;
  Duration ready_timeout{0};
  Duration warmup{0};
  Duration recording{0};
  Duration sample_interval{0};
  SoakLimits limits;
};

// 0 once the report was written and the run passed, 1 otherwise.
using ExitStatusCell = std::shared_ptr<std::atomic<std::int32_t>>;

struct SoakSample {
  double elapsed_seconds = 0;  // since recording began
  std::uint64_t process_memory_bytes = 0;
  double process_cpu_percent = 0;
  std::uint32_t display_fps = 0;
  std::uint32_t guest_cpu_throughput_fps = 0;
  std::uint64_t guest_memory_bytes = 0;
  bool app_running = false;
};

struct ResourceCounts {
  std::uint64_t threads = 0;
  std::uint64_t file_descriptors = 0;
};

struct SoakSummary {
  double initial_memory_mib = 0;
  double final_memory_mib = 0;
  double peak_memory_mib = 0;
  double memory_range_mib = 0;
  double memory_slope_mib_per_minute = 0;
  double projected_memory_growth_mib_per_hour = 0;
  double guest_memory_range_mib = 0;
  std::uint32_t minimum_display_fps = 0;
  std::uint32_t p05_display_fps = 0;
  double average_cpu_percent = 0;
  std::uint32_t minimum_guest_throughput_fps = 0;
};

struct CriterionResult {
  std::string name;
  std::string observed;
  std::string limit;
  bool passed = false;
};

struct SoakReport {
  bool passed = false;
  std::uint64_t generated_at_unix_ms = 0;
  std::string guest_path;
  std::string runtime;
  LocalSoakConfig config;
  std::optional<ResourceCounts> resources_at_start;
  std::optional<ResourceCounts> resources_at_end;
  SoakSummary summary;
  std::vector<CriterionResult> criteria;
  std::vector<SoakSample> samples;
  std::optional<std::string> error;
};

// Spawns the monitor thread and returns at once; stops the program when the thread cannot start.
void start_local_soak(quarvell::devtools::DeveloperHub hub, LocalSoakConfig config, ExitStatusCell exit_status);

// The whole run, ending in `finish`.
void run_monitor(const quarvell::devtools::DeveloperHub& hub, const LocalSoakConfig& config,
                 const ExitStatusCell& exit_status);

// The process's thread and open-descriptor counts, or nothing when they cannot be read.
[[nodiscard]] std::optional<ResourceCounts> resource_counts();

// The summary, criteria and verdict of a complete run, from its samples.
[[nodiscard]] SoakReport judge(const LocalSoakConfig& config, std::string runtime, std::vector<SoakSample> samples,
                               std::optional<ResourceCounts> start, std::optional<ResourceCounts> end);

// The failed report of a guest that did not become measurable in time.
[[nodiscard]] SoakReport timed_out(const LocalSoakConfig& config, const quarvell::devtools::DeveloperDiagnostics& last);

// The report as pretty-printed JSON; fails for texts that are not valid UTF-8.
[[nodiscard]] std::expected<std::string, std::string> report_json(const SoakReport& report);

// Creates the report's folder and writes the report through its ".json.partial" sibling.
[[nodiscard]] std::expected<void, std::string> write_report(const std::filesystem::path& path, const SoakReport& report);

// The verdict lines printed after the report was written.
[[nodiscard]] std::string verdict_text(const std::filesystem::path& path, const SoakReport& report);

// Writes the report, sets the exit status, prints the verdict and asks the window to quit.
void finish(const std::filesystem::path& report_path, const ExitStatusCell& exit_status, const SoakReport& report);

}  // namespace kestrin_browser::soak
