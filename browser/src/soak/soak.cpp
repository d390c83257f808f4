/*
 * Watches a running guest from a background thread and judges its frame rate, memory, threads and
 * file descriptors against limits. The monitor polls the hub until the guest is measurable, waits
 * out a warm-up, counts resources, takes samples and counts again. The samples are condensed into
 * a summary, compared with the limits, written as a JSON report and printed as a verdict. The
 * result leaves through the shared exit status cell, which is set before the window is asked to
 * quit. A guest that does not become measurable in time yields a report with an error instead of
 * judged samples.
 */
#include "kestrin_browser/soak/soak.h"

#include <dirent.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>
#include <thread>

#include "kestrin_common/fatal.h"
#include "kestrin_common/unix_time.h"
#include "kestrin_common/utf8.h"
#include "quarvell/printf_text.h"
#include "tarnel/window.h"

namespace kestrin_browser::soak {
namespace {

using namespace std::chrono_literals;
using quarvell::printf_text;
using Clock = std::chrono::steady_clock;

constexpr double mib = 1024.0 * 1024.0;

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// Text and line break go out in one call, so that other threads' output through stdio cannot land
// between them.
void print_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// The values match SoakSample's members by position, so a reordering of that struct has to be
// followed here.
SoakSample sample_of(const quarvell::devtools::DeveloperDiagnostics& d, double elapsed) {
  return {elapsed, d.process_memory_bytes, d.process_cpu_percent, d.display_fps,
          d.guest_cpu_throughput_fps, d.guest_memory_bytes, d.app_running};
}

// Largest minus smallest, ignoring values that are not numbers; 0 when none is.
double spread(const std::vector<double>& values) {
  // If no number is seen, lo stays at +infinity and hi at -infinity, and the final test uses that
  // to answer 0 instead of -infinity.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const double v : values) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return hi >= lo ? hi - lo : 0;
}

// Fits a straight line through memory over time by least squares. Covariance over variance is MiB
// per second, and the factor 60 makes it per minute: samples at 0, 1 and 2 s holding 100, 101 and
// 102 MiB give a covariance of 2 and a variance of 2, so 60 MiB/min. `memory` must hold one value
// for each sample, in the same order.
double least_squares_slope_per_minute(const std::vector<SoakSample>& samples, const std::vector<double>& memory) {
  const std::size_t n = samples.size();
  // One point has no slope. Infinity exceeds any finite limit, so a recording too short to tell
  // fails instead of passing as steady.
  if (n < 2) return std::numeric_limits<double>::infinity();
  double t_mean = 0, m_mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    t_mean += samples[i].elapsed_seconds;
    m_mean += memory[i];
  }
  t_mean /= n;
  m_mean /= n;
  double covariance = 0, variance = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dt = samples[i].elapsed_seconds - t_mean;
    covariance += dt * (memory[i] - m_mean);
    variance += dt * dt;
  }
  // Samples taken at practically the same moment would mean dividing by almost nothing, so they
  // count as having no measurable slope.
  if (variance <= 0x1p-52) return std::numeric_limits<double>::infinity();
  return covariance / variance * 60.0;
}

SoakSummary summarize(const std::vector<SoakSample>& samples) {
  SoakSummary s;
  // Without samples there is no first, last or lowest value to read. Only the two slope figures
  // are set, to infinity, and the others keep their defaults.
  if (samples.empty()) {
    s.memory_slope_mib_per_minute = std::numeric_limits<double>::infinity();
    s.projected_memory_growth_mib_per_hour = std::numeric_limits<double>::infinity();
    return s;
  }
  std::vector<double> memory, guest_memory;
  std::vector<std::uint32_t> fps;
  double cpu = 0;
  // Each running extreme starts at the far end of its range, so the first sample replaces it.
  s.minimum_display_fps = std::numeric_limits<std::uint32_t>::max();
  s.minimum_guest_throughput_fps = std::numeric_limits<std::uint32_t>::max();
  s.peak_memory_mib = -std::numeric_limits<double>::infinity();
  for (const SoakSample& sample : samples) {
    memory.push_back(static_cast<double>(sample.process_memory_bytes) / mib);
    guest_memory.push_back(static_cast<double>(sample.guest_memory_bytes) / mib);
    fps.push_back(sample.display_fps);
    cpu += sample.process_cpu_percent;
    s.peak_memory_mib = std::max(s.peak_memory_mib, memory.back());
    s.minimum_display_fps = std::min(s.minimum_display_fps, sample.display_fps);
    s.minimum_guest_throughput_fps = std::min(s.minimum_guest_throughput_fps, sample.guest_cpu_throughput_fps);
  }
  s.initial_memory_mib = memory.front();
  s.final_memory_mib = memory.back();
  s.memory_range_mib = spread(memory);
  s.guest_memory_range_mib = spread(guest_memory);
  s.memory_slope_mib_per_minute = least_squares_slope_per_minute(samples, memory);
  s.projected_memory_growth_mib_per_hour = s.memory_slope_mib_per_minute * 60;
  // `fps` is a separate list, so sorting it leaves the samples in time order.
  std::sort(fps.begin(), fps.end());
  // The 5th percentile without interpolation, as the index is rounded down: 101 samples pick index
  // 5, while 20 or fewer pick index 0, which is the minimum itself.
  s.p05_display_fps = fps[static_cast<std::size_t>(std::floor(static_cast<double>(fps.size() - 1) * 0.05))];
  s.average_cpu_percent = cpu / static_cast<double>(samples.size());
  return s;
}

// Signed, because a count may also fall: 12 threads at the start and 10 at the end give -2. A
// count missing on either side gives no result.
std::optional<std::int64_t> growth(const std::optional<ResourceCounts>& start, const std::optional<ResourceCounts>& end,
                                   std::uint64_t ResourceCounts::*field) {
  if (!start || !end) return std::nullopt;
  return static_cast<std::int64_t>((*end).*field) - static_cast<std::int64_t>((*start).*field);
}

// An unknown growth is shown as "unsupported" and fails, while a negative one passes any limit.
CriterionResult growth_criterion(std::string name, std::optional<std::int64_t> observed, std::uint64_t limit) {
  // A limit beyond the signed range is clamped, since a plain cast would make it negative and fail
  // every growth. The printed limit keeps the given value.
  const auto limit_signed = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
  return {std::move(name), observed ? printf_text("%+" PRId64, *observed) : "unsupported",
          printf_text("<= %" PRIu64, limit), observed && *observed <= limit_signed};
}

// An infinite slope fails any finite limit, and a NaN fails too because comparisons with it are
// false.
CriterionResult mib_criterion(std::string name, double observed, double limit, const char* unit) {
  return {std::move(name), printf_text("%.3f %s", observed, unit), printf_text("<= %.3f %s", limit, unit),
          observed <= limit};
}

std::uint64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would otherwise wrap around to a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// ---------------------------------------------------------------------------------------------
// JSON, written by hand for the number forms the report promises.

class JsonWriter {
 public:
  std::string text;
  // Cleared by string() on bad UTF-8 and not set again. Writing carries on regardless, so whoever
  // takes the text must check this first.
  bool valid = true;

  void open(char bracket) {
    text += bracket;
    ++depth_;
    first_ = true;
  }
  // The depth drops first so that the bracket lines up with the line that opened it. An empty
  // container still has first_ set and closes on the spot, as "[]". first_ is cleared at the end
  // because the parent now holds at least this container.
  void close(char bracket) {
    --depth_;
    if (!first_) newline();
    text += bracket;
    first_ = false;
  }
  // Places its own separator through item(), so the value after a key must not call item() again.
  void key(std::string_view name) {
    item();
    string(name);
    text += ": ";
  }
  // Before a member or an element: the separator and the line break.
  void item() {
    if (!first_) text += ',';
    newline();
    first_ = false;
  }
  void string(std::string_view value) {
    if (!kestrin_common::is_valid_utf8(value)) valid = false;
    text += '"';
    for (const char c : value) {
      switch (c) {
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\t': text += "\\t"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            text += printf_text("\\u%04x", static_cast<unsigned>(c));
          } else {
            text += c;
          }
      }
    }
    text += '"';
  }
  void number(double value) {
    // JSON has no infinity or NaN, so the infinite slope of a recording that is too short appears
    // as null.
    if (!std::isfinite(value)) {
      text += "null";
      return;
    }
    char buffer[64];
    // Gives the shortest text that reads back as the same double, whatever the locale: 5.0 becomes
    // "5" and 0.1 stays "0.1".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, error == std::errc{} ? end : buffer);
  }
  void integer(std::uint64_t value) { text += std::to_string(value); }
  void boolean(bool value) { text += value ? "true" : "false"; }
  void null() { text += "null"; }

  // The field helpers: a key and its value.
  void field(std::string_view name, std::string_view value) {
    key(name);
    string(value);
  }
  void field_number(std::string_view name, double value) {
    key(name);
    number(value);
  }
  void field_integer(std::string_view name, std::uint64_t value) {
    key(name);
    integer(value);
  }
  void field_bool(std::string_view name, bool value) {
    key(name);
    boolean(value);
  }

 private:
  void newline() {
    text += '\n';
    text.append(static_cast<std::size_t>(depth_) * 2, ' ');
  }
  int depth_ = 0;
  // True while the innermost open container has no item. One flag is enough for any nesting,
  // because close() leaves the parent marked as not empty.
  bool first_ = true;
};

void write_counts(JsonWriter& json, std::string_view name, const std::optional<ResourceCounts>& counts) {
  json.key(name);
  if (!counts) {
    json.null();
    return;
  }
  json.open('{');
  json.field_integer("threads", counts->threads);
  json.field_integer("file_descriptors", counts->file_descriptors);
  json.close('}');
}

}  // namespace

// Builds the report of a completed recording: the samples are summarised, each limit becomes a
// criterion, and the run passes only if all criteria do. A missing resource count does not stop
// the judging but fails both growth criteria.
SoakReport judge(const LocalSoakConfig& config, std::string runtime, std::vector<SoakSample> samples,
                 std::optional<ResourceCounts> start, std::optional<ResourceCounts> end) {
  SoakReport report;
  report.generated_at_unix_ms = now_unix_ms();
  report.guest_path = config.guest_path.string();
  report.runtime = std::move(runtime);
  report.config = config;
  report.resources_at_start = start;
  report.resources_at_end = end;
  report.summary = summarize(samples);
  const SoakSummary& s = report.summary;
  const SoakLimits& l = config.limits;
  // all_of is true for an empty list, so a recording without samples has to be ruled out
  // separately.
  const bool remained_running =
      !samples.empty() && std::all_of(samples.begin(), samples.end(), [](const SoakSample& x) { return x.app_running; });
  // The order here is the order in the JSON report and in the printed verdict.
  report.criteria = {
      {"Kessmir runtime", report.runtime, "kessmir", report.runtime == "kessmir"},
      {"Guest remained running", remained_running ? "true" : "false", "true", remained_running},
      {"Display FPS p05", std::to_string(s.p05_display_fps), ">= " + std::to_string(l.minimum_display_fps),
       s.p05_display_fps >= l.minimum_display_fps},
      mib_criterion("Process memory slope", s.memory_slope_mib_per_minute, l.maximum_memory_slope_mib_per_minute,
                    "MiB/min"),
      mib_criterion("Process memory range", s.memory_range_mib, l.maximum_memory_range_mib, "MiB"),
      mib_criterion("Guest memory range", s.guest_memory_range_mib, l.maximum_guest_memory_range_mib, "MiB"),
      growth_criterion("Thread growth", growth(start, end, &ResourceCounts::threads), l.maximum_thread_growth),
      growth_criterion("File descriptor growth", growth(start, end, &ResourceCounts::file_descriptors),
                       l.maximum_file_descriptor_growth),
  };
  // Moved only now, as the summary and the running check above read the samples.
  report.samples = std::move(samples);
  report.passed = std::all_of(report.criteria.begin(), report.criteria.end(),
                              [](const CriterionResult& c) { return c.passed; });
  return report;
}

// Reports a guest that did not get ready. The text gives the last state of three readiness
// conditions; the fourth, a guest name that is not empty, is not listed.
SoakReport timed_out(const LocalSoakConfig& config, const quarvell::devtools::DeveloperDiagnostics& last) {
  SoakReport report;
  report.generated_at_unix_ms = now_unix_ms();
  report.guest_path = config.guest_path.string();
  report.runtime = last.runtime_name;
  report.config = config;
  report.error = printf_text("guest did not become measurable within %.0f seconds (running=%s, fps=%u, process_metrics=%s)",
                             seconds(config.ready_timeout), last.app_running ? "true" : "false", last.display_fps,
                             last.process_metrics_available ? "true" : "false");
  return report;
}

// Writes the members in a fixed order. Keys whose value is absent are still written, as null, so a
// consumer finds the same top-level keys in each report.
std::expected<std::string, std::string> report_json(const SoakReport& r) {
  JsonWriter json;
  json.open('{');
  json.field_integer("schema_version", 1);
  json.field_bool("passed", r.passed);
  json.field_integer("generated_at_unix_ms", r.generated_at_unix_ms);
  json.field("guest_path", r.guest_path);
  json.field("runtime", r.runtime);
  json.field_number("ready_timeout_seconds", seconds(r.config.ready_timeout));
  json.field_number("warmup_seconds", seconds(r.config.warmup));
  json.field_number("recording_seconds", seconds(r.config.recording));
  json.field_number("sample_interval_seconds", seconds(r.config.sample_interval));
  const SoakLimits& l = r.config.limits;
  json.key("limits");
  json.open('{');
  json.field_integer("minimum_display_fps", l.minimum_display_fps);
  json.field_number("maximum_memory_slope_mib_per_minute", l.maximum_memory_slope_mib_per_minute);
  json.field_number("maximum_memory_range_mib", l.maximum_memory_range_mib);
  json.field_number("maximum_guest_memory_range_mib", l.maximum_guest_memory_range_mib);
  json.field_integer("maximum_thread_growth", l.maximum_thread_growth);
  json.field_integer("maximum_file_descriptor_growth", l.maximum_file_descriptor_growth);
  json.close('}');
  write_counts(json, "resources_at_start", r.resources_at_start);
  write_counts(json, "resources_at_end", r.resources_at_end);
  const SoakSummary& s = r.summary;
  json.key("summary");
  json.open('{');
  json.field_number("initial_memory_mib", s.initial_memory_mib);
  json.field_number("final_memory_mib", s.final_memory_mib);
  json.field_number("peak_memory_mib", s.peak_memory_mib);
  json.field_number("memory_range_mib", s.memory_range_mib);
  json.field_number("memory_slope_mib_per_minute", s.memory_slope_mib_per_minute);
  json.field_number("projected_memory_growth_mib_per_hour", s.projected_memory_growth_mib_per_hour);
  json.field_number("guest_memory_range_mib", s.guest_memory_range_mib);
  json.field_integer("minimum_display_fps", s.minimum_display_fps);
  json.field_integer("p05_display_fps", s.p05_display_fps);
  json.field_number("average_cpu_percent", s.average_cpu_percent);
  json.field_integer("minimum_guest_throughput_fps", s.minimum_guest_throughput_fps);
  json.close('}');
  json.key("criteria");
  json.open('[');
  for (const CriterionResult& c : r.criteria) {
    // Array elements have no key to place the comma and line break, so this is called by hand.
    json.item();
    json.open('{');
    json.field("name", c.name);
    json.field_bool("passed", c.passed);
    json.field("observed", c.observed);
    json.field("limit", c.limit);
    json.close('}');
  }
  json.close(']');
  json.key("samples");
  json.open('[');
  for (const SoakSample& x : r.samples) {
    json.item();
    json.open('{');
    json.field_number("elapsed_seconds", x.elapsed_seconds);
    json.field_integer("process_memory_bytes", x.process_memory_bytes);
    json.field_number("process_cpu_percent", x.process_cpu_percent);
    json.field_integer("display_fps", x.display_fps);
    json.field_integer("guest_cpu_throughput_fps", x.guest_cpu_throughput_fps);
    json.field_integer("guest_memory_bytes", x.guest_memory_bytes);
    json.field_bool("app_running", x.app_running);
    json.close('}');
  }
  json.close(']');
  json.key("error");
  if (r.error) {
    json.string(*r.error);
  } else {
    json.null();
  }
  json.close('}');
  // One check at the end covers every string written above; the finished text is discarded if any
  // of them was bad.
  if (!json.valid) return std::unexpected("the report holds text that is not valid UTF-8");
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // text would be copied.
  return std::move(json.text);
}

// Writes a partial file beside the target and renames it into place, so a reader of `path` does
// not meet a half-written report. A failure along the way leaves an earlier report as it was.
std::expected<void, std::string> write_report(const std::filesystem::path& path, const SoakReport& report) {
  std::error_code error;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  const auto json = report_json(report);
  if (!json) return std::unexpected(json.error());
  std::filesystem::path partial = path;
  // Replaces the last extension rather than adding to it: both "soak.json" and "soak.txt" give
  // "soak.json.partial".
  partial.replace_extension("json.partial");
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    if (!file) return std::unexpected("cannot create " + partial.string());
    file.write(json->data(), static_cast<std::streamsize>(json->size()));
    // Buffered bytes may fail to reach the file only at this point. Closing by hand makes that
    // visible to the check below, whereas the destructor would swallow it.
    file.close();
    if (!file) return std::unexpected("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, path, error);
  if (error) return std::unexpected(error.message());
  return {};
}

std::string verdict_text(const std::filesystem::path& path, const SoakReport& report) {
  std::string text = "\nbrowser-soak: " + std::string(report.passed ? "PASS" : "FAIL") + "\n";
  for (const CriterionResult& c : report.criteria) {
    text += printf_text("  %-4s %-28s observed=%s limit=%s\n", c.passed ? "PASS" : "FAIL", c.name.c_str(),
                        c.observed.c_str(), c.limit.c_str());
  }
  if (report.error) text += "  FAIL " + *report.error + "\n";
  text += "  report: " + path.string() + "\n";
  return text;
}

// The common end of a run, measured or timed out. A report that cannot be written makes the exit
// status 1 even if the criteria were met, and the verdict is printed either way. The status is
// stored before quit(), so it is in place by the time the program winds down.
void finish(const std::filesystem::path& report_path, const ExitStatusCell& exit_status, const SoakReport& report) {
  const auto written = write_report(report_path, report);
  if (!written) {
    print_line("browser-soak: could not write " + report_path.string() + ": " + written.error());
    exit_status->store(1);
  } else {
    exit_status->store(report.passed ? 0 : 1);
  }
  const std::string verdict = verdict_text(report_path, report);
  std::fwrite(verdict.data(), 1, verdict.size(), stderr);
  tarnel::window::schedule_update();
  tarnel::window::quit();
}

// Reads Linux's /proc. If either figure cannot be had the answer is nothing, rather than a partial
// count that would distort the growth.
std::optional<ResourceCounts> resource_counts() {
  std::ifstream status("/proc/self/status");
  std::optional<std::uint64_t> threads;
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Threads:")) continue;
    std::uint64_t value = 0;
    // "Threads:" is 8 characters long. The blanks after it are skipped by hand because from_chars
    // accepts no leading white space, and the string's terminating null stops the loop on a line
    // without a number.
    const char* begin = line.data() + 8;
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (std::from_chars(begin, line.data() + line.size(), value).ec == std::errc{}) threads = value;
  }
  if (!threads) return std::nullopt;
  DIR* const folder = opendir("/proc/self/fd");
  if (folder == nullptr) return std::nullopt;
  std::uint64_t descriptors = 0;
  while (const dirent* entry = readdir(folder)) {
    // Leaves out "." and "..", so what remains is one entry for each open descriptor.
    if (entry->d_name[0] != '.') ++descriptors;
  }
  closedir(folder);
  // The listing's own descriptor is not one of the process's.
  return ResourceCounts{*threads, descriptors > 0 ? descriptors - 1 : 0};
}

// Runs the whole soak on the calling thread, sleeping between looks at the hub, and ends in
// exactly one call of finish().
void run_monitor(const quarvell::devtools::DeveloperHub& hub, const LocalSoakConfig& config,
                 const ExitStatusCell& exit_status) {
  // A steady clock, so changes to the system time neither stretch nor shorten the waiting and
  // recording.
  const auto started = Clock::now();
  quarvell::devtools::DeveloperDiagnostics ready;
  for (;;) {
    ready = hub.diagnostics();
    // The guest's name shows that the figures were published after the guest started: the hub's
    // running flag goes up at instantiation, while the frame rate may still be the one measured
    // before (while the guest compiled).
    if (ready.app_running && !ready.guest_name.empty() && ready.display_fps != 0 && ready.process_metrics_available) {
      break;
    }
    // Tested after readiness, so the guest gets at least one look even with a timeout of zero, and
    // one that is ready at the last moment still counts.
    if (Clock::now() - started >= config.ready_timeout) {
      finish(config.report_path, exit_status, timed_out(config, hub.diagnostics()));
      return;
    }
    std::this_thread::sleep_for(200ms);
  }
  print_line(printf_text("browser-soak: ready with %s via %s; warming up for %.0fs", ready.guest_name.c_str(),
                         ready.runtime_name.c_str(), seconds(config.warmup)));
  std::this_thread::sleep_for(config.warmup);
  // Counted after the warm-up, so threads and files opened while starting do not appear as growth.
  const auto start_counts = resource_counts();
  std::vector<SoakSample> samples;
  const auto recording_started = Clock::now();
  // The time is checked before each sample, so the last sleep may run past the end. A 10 s
  // recording with a 3 s interval samples near 0, 3, 6 and 9 s and ends at about 12 s.
  while (Clock::now() - recording_started < config.recording) {
    const auto diagnostics = hub.diagnostics();
    samples.push_back(sample_of(diagnostics, std::chrono::duration<double>(Clock::now() - recording_started).count()));
    std::this_thread::sleep_for(config.sample_interval);
  }
  // Counted before the report is built and written, so the files opened for that are not included.
  const auto end_counts = resource_counts();
  const std::string runtime = hub.diagnostics().runtime_name;
  finish(config.report_path, exit_status, judge(config, runtime, std::move(samples), start_counts, end_counts));
}

// Returns at once while the monitor runs on. Nothing joins the detached thread, so its closure
// owns the hub handle, the configuration and the exit status cell instead of referring to the
// caller's.
void start_local_soak(quarvell::devtools::DeveloperHub hub, LocalSoakConfig config, ExitStatusCell exit_status) {
  // std::thread throws system_error when no thread can be started. Without the monitor the run
  // would have no verdict, so the program stops here.
  try {
    std::thread([hub = std::move(hub), config = std::move(config), exit_status = std::move(exit_status)] {
      pthread_setname_np(pthread_self(), "browser-soak-monitor");
      run_monitor(hub, config, exit_status);
    }).detach();
  } catch (const std::system_error& error) {
    kestrin_common::fatal("start browser soak monitor: " + error.code().message());
  }
}

}  // namespace kestrin_browser::soak
