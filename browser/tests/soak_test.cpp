// The soak monitor's judgement and report, and the whole monitor around real guests in the
// browser's window (kestrin_soak).

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kestrin_browser/soak/soak.h"
#include "support/window_probe_client.h"

namespace {

using namespace kestrin_browser::soak;
using namespace std::chrono_literals;

// A configuration that the tests pass to judge, timed_out and write_report; no guest is started
// from it, so the guest path need not exist.
LocalSoakConfig short_config(const std::filesystem::path& report) {
  LocalSoakConfig config;
  config.guest_path = "/guests/orbit.wasm";
  config.report_path = report;
  config.ready_timeout = 30s;
  config.warmup = 1s;
  config.recording = 10s;
  config.sample_interval = 500ms;
  // In order: minimum display rate, memory slope in MiB per minute, process memory range and guest
  // memory range in MiB, then thread and file descriptor growth.
  config.limits = {30, 2.0, 16.0, 1.0, 1, 1};
  return config;
}

// Samples with steady memory and the given display rates.
std::vector<SoakSample> steady(const std::vector<std::uint32_t>& fps) {
  std::vector<SoakSample> samples;
  for (std::size_t i = 0; i < fps.size(); ++i) {
    // Samples are half a second apart, like the configured interval. Each has 100 MiB of process
    // memory, 40 percent CPU, a guest throughput of 500, 1 MiB of guest memory and a running
    // guest.
    samples.push_back({i * 0.5, 100u << 20, 40.0, fps[i], 500, 1u << 20, true});
  }
  return samples;
}

// Returns a reference into the report, so the report has to outlive its use. A temporary report is
// fine within a single expression.
const CriterionResult& criterion(const SoakReport& report, const std::string& name) {
  for (const CriterionResult& c : report.criteria) {
    if (c.name == name) return c;
  }
  // Static, so that the returned reference stays valid. Its name and empty texts make a failed
  // lookup visible in comparisons.
  static const CriterionResult missing{"missing", "", "", false};
  return missing;
}

TEST(SoakJudgementTest, CriteriaInOrderWithTheirTexts) {
  const LocalSoakConfig config = short_config("/tmp/x.json");
  const SoakReport report =
      judge(config, "kessmir", steady(std::vector<std::uint32_t>(20, 60)), ResourceCounts{30, 12}, ResourceCounts{30, 10});
  // Stops the test here if the count is off, because the loop below indexes the list by position.
  ASSERT_EQ(report.criteria.size(), 8u);
  const std::vector<std::string> names{"Kessmir runtime",      "Guest remained running", "Display FPS p05",
                                       "Process memory slope", "Process memory range",   "Guest memory range",
                                       "Thread growth",        "File descriptor growth"};
  // The order matters as well as the spelling: the verdict and the JSON list are read by people
  // and tools, and the lookups below go by these names.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(report.criteria[i].name, names[i]);
  EXPECT_TRUE(report.passed);
  EXPECT_EQ(criterion(report, "Display FPS p05").limit, ">= 30");
  EXPECT_EQ(criterion(report, "Process memory slope").observed, "0.000 MiB/min");
  EXPECT_EQ(criterion(report, "Process memory slope").limit, "<= 2.000 MiB/min");
  EXPECT_EQ(criterion(report, "Process memory range").limit, "<= 16.000 MiB");
  EXPECT_EQ(criterion(report, "Thread growth").observed, "+0");
  EXPECT_EQ(criterion(report, "Thread growth").limit, "<= 1");
  // Descriptors went from 12 to 10. Growth is signed, so the result is -2 and not a huge unsigned
  // number.
  EXPECT_EQ(criterion(report, "File descriptor growth").observed, "-2") << "a shrink passes any limit";
  EXPECT_TRUE(criterion(report, "File descriptor growth").passed);
  EXPECT_EQ(report.summary.initial_memory_mib, 100);
  EXPECT_EQ(report.summary.guest_memory_range_mib, 0);
  EXPECT_EQ(report.summary.average_cpu_percent, 40);
  EXPECT_EQ(report.summary.minimum_guest_throughput_fps, 500u);
}

TEST(SoakJudgementTest, EdgeCasesOfTheSummary) {
  const LocalSoakConfig config = short_config("/tmp/x.json");
  // With 20 samples the 5th percentile is the smallest, with 21 the second smallest.
  std::vector<std::uint32_t> rates(20, 60);
  rates[7] = 10;
  rates[3] = 12;
  // Sorted, the rates are 10, 12 and eighteen times 60. Five percent of 20 is 1, so the first
  // value counts.
  EXPECT_EQ(judge(config, "kessmir", steady(rates), {}, {}).summary.p05_display_fps, 10u);
  rates.push_back(60);
  // Five percent of 21 is 1.05, which rounds up to the second value, 12.
  EXPECT_EQ(judge(config, "kessmir", steady(rates), {}, {}).summary.p05_display_fps, 12u);

  // One sample: the slope cannot be measured and fails.
  const SoakReport one = judge(config, "kessmir", steady({60}), ResourceCounts{1, 1}, ResourceCounts{1, 1});
  // Infinity is above any finite limit, so an unmeasurable slope fails the comparison instead of
  // passing as 0.
  EXPECT_TRUE(std::isinf(one.summary.memory_slope_mib_per_minute));
  EXPECT_EQ(criterion(one, "Process memory slope").observed, "inf MiB/min");
  EXPECT_FALSE(criterion(one, "Process memory slope").passed);
  EXPECT_FALSE(one.passed);

  // No samples: the guest did not remain running, every figure but the slope is 0.
  const SoakReport none = judge(config, "kessmir", {}, {}, {});
  EXPECT_EQ(criterion(none, "Guest remained running").observed, "false");
  EXPECT_TRUE(std::isinf(none.summary.projected_memory_growth_mib_per_hour));
  EXPECT_EQ(none.summary.peak_memory_mib, 0);
  EXPECT_EQ(criterion(none, "Thread growth").observed, "unsupported") << "counts that could not be read";
  EXPECT_FALSE(criterion(none, "Thread growth").passed);

  // Memory growing by 1 MiB every half second is 120 MiB a minute; a stopped guest fails.
  std::vector<SoakSample> leaking = steady(std::vector<std::uint32_t>(10, 60));
  // Sample i gets i MiB on top of the steady 100, so the ten samples run from 100 to 109 MiB.
  for (std::size_t i = 0; i < leaking.size(); ++i) leaking[i].process_memory_bytes += i << 20;
  // One sample with a stopped guest is enough to fail the criterion, even as the last one.
  leaking.back().app_running = false;
  const SoakReport leak = judge(config, "kessmir", leaking, ResourceCounts{1, 1}, ResourceCounts{1, 1});
  EXPECT_NEAR(leak.summary.memory_slope_mib_per_minute, 120, 1e-9);
  // 120 MiB a minute times 60 minutes.
  EXPECT_NEAR(leak.summary.projected_memory_growth_mib_per_hour, 7200, 1e-6);
  // The range is the highest sample less the lowest: 109 - 100 = 9.
  EXPECT_EQ(leak.summary.memory_range_mib, 9);
  EXPECT_FALSE(criterion(leak, "Process memory slope").passed);
  EXPECT_FALSE(criterion(leak, "Guest remained running").passed);
  // The runtime criterion passes only for the expected runtime name; "other" stands for a
  // different one.
  EXPECT_FALSE(criterion(judge(config, "other", steady({60, 60}), {}, {}), "Kessmir runtime").passed);
}

TEST(SoakReportTest, JsonKeysOrderAndNumberForms) {
  const auto folder = std::filesystem::temp_directory_path() / ("soak-report-test-" + std::to_string(getpid()));
  // Clears what an interrupted run with the same process id may have left, so that the checks see
  // only this run's files.
  std::filesystem::remove_all(folder);
  const auto path = folder / "deeper" / "soak.json";
  const LocalSoakConfig config = short_config(path);
  // Chosen to produce both kinds of null: a single sample makes the slope infinite, and the counts
  // at the end are absent.
  const SoakReport report = judge(config, "kessmir", steady({60}), ResourceCounts{3, 4}, std::nullopt);
  // Neither folder level exists yet, so write_report has to create both.
  ASSERT_TRUE(write_report(path, report));
  EXPECT_FALSE(std::filesystem::exists(folder / "deeper" / "soak.json.partial")) << "the temporary sibling is renamed";

  std::ifstream file(path);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(text.starts_with("{\n  \"schema_version\": 1,\n  \"passed\": false,\n"));
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_NE(text.find("\"sample_interval_seconds\": 0.5,"), std::string::npos) << "shortest decimal form";
  EXPECT_NE(text.find("\"ready_timeout_seconds\": 30,"), std::string::npos);
  EXPECT_NE(text.find("\"memory_slope_mib_per_minute\": null,"), std::string::npos) << "infinity is null";
  EXPECT_NE(text.find("\"resources_at_end\": null,"), std::string::npos);

  // ordered_json keeps the keys as they stand in the text. The plain json type would sort them and
  // hide a change of order.
  const auto json = nlohmann::ordered_json::parse(text);
  const auto keys = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
  };
  // The keys are compared as a whole list, so a missing, extra or moved key fails the test.
  EXPECT_EQ(keys(json), (std::vector<std::string>{"schema_version", "passed", "generated_at_unix_ms", "guest_path",
                                                  "runtime", "ready_timeout_seconds", "warmup_seconds",
                                                  "recording_seconds", "sample_interval_seconds", "limits",
                                                  "resources_at_start", "resources_at_end", "summary", "criteria",
                                                  "samples", "error"}));
  EXPECT_EQ(keys(json["limits"]),
            (std::vector<std::string>{"minimum_display_fps", "maximum_memory_slope_mib_per_minute",
                                      "maximum_memory_range_mib", "maximum_guest_memory_range_mib",
                                      "maximum_thread_growth", "maximum_file_descriptor_growth"}));
  EXPECT_EQ(keys(json["resources_at_start"]), (std::vector<std::string>{"threads", "file_descriptors"}));
  EXPECT_EQ(keys(json["summary"]),
            (std::vector<std::string>{"initial_memory_mib", "final_memory_mib", "peak_memory_mib", "memory_range_mib",
                                      "memory_slope_mib_per_minute", "projected_memory_growth_mib_per_hour",
                                      "guest_memory_range_mib", "minimum_display_fps", "p05_display_fps",
                                      "average_cpu_percent", "minimum_guest_throughput_fps"}));
  EXPECT_EQ(keys(json["criteria"][0]), (std::vector<std::string>{"name", "passed", "observed", "limit"}));
  EXPECT_EQ(keys(json["samples"][0]),
            (std::vector<std::string>{"elapsed_seconds", "process_memory_bytes", "process_cpu_percent", "display_fps",
                                      "guest_cpu_throughput_fps", "guest_memory_bytes", "app_running"}));
  // The error key is present even without an error, with null as its value.
  EXPECT_TRUE(json["error"].is_null());
  EXPECT_EQ(json["samples"][0]["process_memory_bytes"], 100u << 20);
  EXPECT_EQ(json["guest_path"], "/guests/orbit.wasm");

  SoakReport bad = report;
  // The byte 0xff cannot occur in UTF-8. The escape ends at the dot, because a dot is not a
  // hexadecimal digit.
  bad.guest_path = "/guests/\xff.wasm";
  EXPECT_FALSE(write_report(folder / "bad.json", bad)) << "a path that is not UTF-8 cannot be serialised";
  std::filesystem::remove_all(folder);
}

// Numbers that are not integers are written in the shortest form that reads back as the same
// double: whole values without a fraction ("30", where a general JSON library writes "30.0"),
// exponents where they are shorter, and every digit that the value needs.
TEST(SoakReportTest, NumbersAreWrittenInTheirShortestExactForm) {
  // Covers whole numbers, a sum that needs 17 digits, both exponent signs, and the smallest and
  // largest positive doubles.
  const struct {
    double value;
    const char* text;
  } cases[] = {{30, "30"},          {0.5, "0.5"},       {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"},
               {1e-7, "1e-07"},      {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
               {123456.789, "123456.789"}};
  for (const auto& c : cases) {
    SoakReport report;
    report.summary.average_cpu_percent = c.value;
    const auto json = report_json(report);
    ASSERT_TRUE(json);
    // The comma and line break are part of the search text, so "30" does not match a longer form
    // such as "30.0".
    EXPECT_NE(json->find(std::string("\"average_cpu_percent\": ") + c.text + ",\n"), std::string::npos) << c.text;
    const double back = nlohmann::ordered_json::parse(*json)["summary"]["average_cpu_percent"].get<double>();
    // Comparing the bits demands the identical double, with no tolerance for a rounding difference
    // in the last digit.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value)) << c.text;
  }
  SoakReport report;
  // JSON has no form for NaN, so it becomes null just as infinity does.
  report.summary.average_cpu_percent = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(report_json(report)->find("\"average_cpu_percent\": null,"), std::string::npos);
  EXPECT_NE(report_json(report)->find("\"criteria\": [],\n  \"samples\": [],\n  \"error\": null\n}"), std::string::npos)
      << "empty arrays, and no line break at the end";
}

TEST(SoakReportTest, TimeoutReportAndVerdictLines) {
  const LocalSoakConfig config = short_config("/tmp/soak/out.json");
  // The empty observation supplies running=false, fps=0 and process_metrics=false in the message;
  // the 30 seconds come from the configured ready timeout.
  const SoakReport report = timed_out(config, {});
  EXPECT_EQ(report.error, "guest did not become measurable within 30 seconds (running=false, fps=0, "
                          "process_metrics=false)");
  EXPECT_FALSE(report.passed);
  EXPECT_TRUE(report.criteria.empty());
  EXPECT_TRUE(report.samples.empty());
  // Without criteria to list, the error itself takes the place of the FAIL line.
  EXPECT_EQ(verdict_text(config.report_path, report),
            "\nbrowser-soak: FAIL\n  FAIL guest did not become measurable within 30 seconds (running=false, fps=0, "
            "process_metrics=false)\n  report: /tmp/soak/out.json\n");
  const SoakReport judged = judge(config, "kessmir", steady({60, 60}), ResourceCounts{1, 1}, ResourceCounts{1, 1});
  const std::string verdict = verdict_text(config.report_path, judged);
  // The name is padded so that the observed values line up in one column across the criteria.
  EXPECT_NE(verdict.find("\n  PASS Kessmir runtime              observed=kessmir limit=kessmir\n"), std::string::npos)
      << verdict;
  EXPECT_NE(verdict.find("\n  PASS Display FPS p05              observed=60 limit=>= 30\n"), std::string::npos);
}

TEST(SoakReportTest, ResourceCountsOfThisProcess) {
  const auto before = resource_counts();
  ASSERT_TRUE(before);
  EXPECT_GE(before->threads, 1u);
  // Only this descriptor is opened between the two counts, so whatever the counting itself opens
  // cancels out.
  const int extra = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const auto after = resource_counts();
  // Closed before the assertion below, which would leave the test early and keep the descriptor
  // open.
  close(extra);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->file_descriptors, before->file_descriptors + 1);
}

// kestrin_soak's command line alone: its help, and the mistakes it stops at before a window opens.
TEST(SoakRunnerCommandLineTest, HelpAndMistakes) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* output;  // the whole output starts with it
  };
  // Help exits with 0 and mistakes with 2, which keeps them apart from the 1 of a failed soak.
  // Help wins even when --report is missing, and a bad number is reported before the missing
  // required options.
  const Case cases[] = {
      {{"--help"}, 0, "usage: kestrin_soak --guest <file.wasm> --report <report.json>"},
      {{"-h"}, 0, "usage: kestrin_soak --guest"},
      {{"--guest", "a.wasm", "--help"}, 0, "usage: kestrin_soak --guest"},
      {{"--guest"}, 2, "kestrin_soak: missing value after --guest\nusage: kestrin_soak --guest"},
      {{"--warmup", "soon"}, 2, "kestrin_soak: not a number: soon\nusage:"},
      {{"--report", "r.json"}, 2, "kestrin_soak: --guest and --report are required\nusage:"},
      {{"--bogus", "1"}, 2, "kestrin_soak: unknown option --bogus\nusage:"},
  };
  for (const Case& c : cases) {
    // The printed argument list tells which case failed, as all of them share the same two checks.
    const std::string line = ::testing::PrintToString(c.arguments);
    window_probe_client::ProbeProcess program(KESTRIN_SOAK_PROGRAM, c.arguments);
    EXPECT_EQ(program.finish(30s), c.status) << line;
    EXPECT_TRUE(program.output().starts_with(c.output)) << line << ":\n" << program.output();
  }
}

// The whole monitor in the browser's window with a real guest: the report passes; a guest that
// leaks memory every frame fails the memory-slope criterion.
class SoakProgramTest : public ::testing::Test {
 protected:
  // What one run leaves behind. The report is null if no file was written and a discarded value if
  // the file is not valid JSON; is_object is false for both.
  struct Run {
    int status;
    nlohmann::ordered_json report;
    std::string output;
  };
  // `max_slope` in MiB per minute. Over a 4 s recording a slope cannot tell growth from a one-off
  // step of start-up settling: a few MiB that the heap, the software rasterizer's buffers or the
  // kernel's huge pages take once (12.5 MiB was seen on a loaded machine) read as hundreds of MiB
  // per minute. The steady run therefore allows for such a step, and the minute-long soak holds
  // the real limit; the leaking guest grows by 1 MiB every frame and is held to 12.
  Run soak(const std::string& guest, const std::string& name, const std::string& max_slope = "12") {
    const auto report = std::filesystem::path(KESTRIN_SOAK_SCRATCH) / (name + ".json");
    // Removes the report of an earlier run; otherwise a program that writes nothing would be
    // judged by the old file.
    std::filesystem::remove(report);
    // A named object, so that it lives until soak returns; a temporary would be gone before the
    // program starts.
    const window_probe_client::DisplayTurn turn;
    // Recording for 4 s at an interval of 0.25 s gives about 16 samples, after a warm-up of 2 s.
    window_probe_client::ProbeProcess program(
        KESTRIN_SOAK_PROGRAM,
        {"--guest", guest, "--report", report.string(), "--warmup", "2", "--recording", "4", "--interval", "0.25",
         "--min-fps", "1", "--max-slope", max_slope, "--max-range", "64", "--max-guest-range", "1"});
    const int status = program.finish(120s);
    std::ifstream file(report);
    nlohmann::ordered_json json;
    // The last argument turns off exceptions, so a damaged report reaches the test as a value that
    // it can check and print.
    if (file) json = nlohmann::ordered_json::parse(file, nullptr, false);
    return {status, json, program.output()};
  }

  // The process memory of every sample, in MiB, for a failure's message.
  static std::string memory_series(const nlohmann::ordered_json& report) {
    // The report must have a samples array, because a lookup in a const object does not add
    // missing keys. Callers check is_object first.
    std::string series;
    for (const auto& sample : report["samples"]) {
      char value[32];
      std::snprintf(value, sizeof value, " %.2f", sample["process_memory_bytes"].get<double>() / (1 << 20));
      series += value;
    }
    return "process memory (MiB):" + series;
  }
};

TEST_F(SoakProgramTest, AGuestThatRunsSteadilyPasses) {
  // The skip also leaves the test, so no program is started without a display.
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  // 600 MiB a minute is 10 MiB a second, or 40 MiB over the 4 s recording, which leaves room for a
  // single start-up step.
  const Run run = soak(std::string(KESTRIN_DEMO_EXPERIENCE_DIR) + "/ember-fountain.wasm", "steady", "600");
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(run.report.is_object()) << run.output;
  EXPECT_TRUE(run.report["passed"].get<bool>()) << memory_series(run.report);
  EXPECT_EQ(run.report["runtime"], "kessmir");
  // Fewer than the nominal 16, so that samples lost or delayed on a busy machine do not fail the
  // test.
  EXPECT_GE(run.report["samples"].size(), 10u);
  // The line shows the guest's file name without its folder, and the warm-up passed on the command
  // line.
  EXPECT_NE(run.output.find("browser-soak: ready with ember-fountain.wasm via kessmir; warming up for 2s"),
            std::string::npos);
  EXPECT_NE(run.output.find("\nbrowser-soak: PASS\n"), std::string::npos);
}

TEST_F(SoakProgramTest, AGuestThatLeaksFailsTheMemorySlope) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  // Uses the default limit of 12. Even at one frame a second, a leak of 1 MiB per frame would be
  // 60 MiB a minute.
  const Run run = soak(std::string(QUARVELL_GUEST_DIR) + "/leak.wasm", "leak");
  // Status 1 means that the soak ran and was judged a failure, unlike the 2 of a command line
  // mistake.
  EXPECT_EQ(run.status, 1) << run.output;
  ASSERT_TRUE(run.report.is_object()) << run.output;
  EXPECT_FALSE(run.report["passed"].get<bool>());
  // Starts as false, so a report that lacks this criterion fails the test as well.
  bool slope_failed = false;
  for (const auto& c : run.report["criteria"]) {
    if (c["name"] == "Process memory slope") slope_failed = !c["passed"].get<bool>();
  }
  EXPECT_TRUE(slope_failed) << run.report.dump(2);
  EXPECT_NE(run.output.find("  FAIL Process memory slope"), std::string::npos);
}

}  // namespace
