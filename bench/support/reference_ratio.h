#pragma once

// A main() for benchmark programs whose figures are compared with a reference measured in the same
// run: after the usual console output it prints, for each pair, how our throughput compares with the
// reference's (reference time per iteration divided by ours) and the target.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "figure_text.h"

namespace kestrin_bench {

struct ReferencePair {
  std::string ours;       // benchmark name of our path
  std::string reference;  // benchmark name of the reference
  double target;          // lowest acceptable ratio
};

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds_per_iteration;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      seconds_per_iteration[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// A benchmark whose time per iteration must stay under a limit.
struct TimeLimit {
  std::string name;
  double max_seconds;
};

// Runs the registered benchmarks and prints the ratios, and the times that have a limit; fails when
// a ratio misses its target or a time its limit.
inline int run_with_ratios(int argc, char** argv, const std::vector<ReferencePair>& pairs,
                           const std::vector<TimeLimit>& limits = {}) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  int status = 0;
  for (const auto& pair : pairs) {
    const auto ours = reporter.seconds_per_iteration.find(pair.ours);
    const auto reference = reporter.seconds_per_iteration.find(pair.reference);
    if (ours == reporter.seconds_per_iteration.end() || reference == reporter.seconds_per_iteration.end()) continue;
    const double ratio = reference->second / ours->second;
    const bool met = ratio >= pair.target;
    const FigureText text = figure_against(ratio, pair.target, 3);
    std::printf("ratio %s / %s: %s (target >= %s) %s\n", pair.ours.c_str(), pair.reference.c_str(),
                text.figure.c_str(), text.limit.c_str(), met ? "met" : "MISSED");
    if (!met) status = 1;
  }
  for (const auto& limit : limits) {
    const auto found = reporter.seconds_per_iteration.find(limit.name);
    if (found == reporter.seconds_per_iteration.end()) continue;
    const bool met = found->second <= limit.max_seconds;
    const FigureText text = figure_against(found->second * 1e3, limit.max_seconds * 1e3, 3);
    std::printf("time %s: %s ms (limit %s ms) %s\n", limit.name.c_str(), text.figure.c_str(), text.limit.c_str(),
                met ? "met" : "MISSED");
    if (!met) status = 1;
  }
  return status;
}

}  // namespace kestrin_bench
