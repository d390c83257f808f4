/*
 * Turns kernel counters into a memory figure and a CPU percentage. The memory readers scan /proc
 * text line by line and add up the matching fields, with a second file as fallback; CPU time is
 * user plus system time. The sampler keeps its last complete reading and divides the CPU time
 * gained since then by the time elapsed, so each successful sample starts the next interval.
 */
#include "quarvell/process_metrics.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quarvell::process_metrics {
namespace {

// The value in kB of a "<key>: <number> kB" line, in bytes.
std::optional<std::uint64_t> kilobytes_field(std::string_view line, std::string_view key) {
  // The colon must follow the key directly, so that "Swap" does not match a "SwapPss:" line.
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return std::nullopt;
  std::string_view rest = line.substr(key.size() + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc{} || end == rest.data()) return std::nullopt;
  // A line giving 12 kB yields 12288.
  return value * 1024;
}

// The sum of the named fields of a /proc file; nothing when the file cannot be read or lacks them.
std::optional<std::uint64_t> sum_of_fields(const char* path, std::initializer_list<std::string_view> keys) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::uint64_t total = 0;
  std::size_t found = 0;
  for (std::string line; std::getline(file, line);) {
    for (const std::string_view key : keys) {
      if (const auto value = kilobytes_field(line, key)) {
        total += *value;
        ++found;
      }
    }
  }
  // Fields are counted apart from the sum, because a field that is present with the value 0 is a
  // valid answer.
  if (found == 0) return std::nullopt;
  return total;
}

}  // namespace

std::optional<std::uint64_t> memory_footprint_bytes() {
  // What the process itself made dirty or has swapped out; shared library text does not count.
  if (auto footprint = sum_of_fields("/proc/self/smaps_rollup", {"Private_Dirty", "Swap"})) return footprint;
  return sum_of_fields("/proc/self/status", {"VmRSS"});
}

std::optional<double> cpu_time_seconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1'000'000.0; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ProcessMetricsSampler ProcessMetricsSampler::primed() {
  ProcessMetricsSampler sampler;
  const auto memory = memory_footprint_bytes();
  const auto cpu = memory ? cpu_time_seconds() : std::nullopt;
  if (memory && cpu) sampler.previous_ = Reading{*memory, *cpu, Clock::now()};
  return sampler;
}

double ProcessMetricsSampler::cpu_percent(const std::optional<Reading>& previous, const Reading& now) {
  if (!previous) return 0;
  const double elapsed = std::max(0.0, std::chrono::duration<double>(now.at - previous->at).count());
  // Two readings at the same instant would otherwise divide by zero.
  if (!(elapsed > 0)) return 0;
  // 1.5 s of CPU time gained over 1 s gives 150: threads on several cores can push the figure past
  // 100.
  return std::max(now.cpu_seconds - previous->cpu_seconds, 0.0) / elapsed * 100.0;
}

ProcessMetricsSample ProcessMetricsSampler::sample() {
  const Clock::time_point now = Clock::now();
  const auto memory = memory_footprint_bytes();
  if (!memory) return {};
  const auto cpu = cpu_time_seconds();
  if (!cpu) return {};
  const Reading reading{*memory, *cpu, now};
  const double percent = cpu_percent(previous_, reading);
  // Replaced only once both queries have succeeded and the percentage has used the old reading;
  // after a failure the next interval is simply longer.
  previous_ = reading;
  return {percent, *memory, true};
}

}  // namespace quarvell::process_metrics
