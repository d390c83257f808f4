// The `kestrin` program in a window (on a private Xvfb server when there is no DISPLAY), with
// state, cache and media folders of its own for the run and no catalog:
//  - BM_StartToFirstDrawnStartPage: from the program's spawn to the first frame that shows the
//    start page (the header's colour and the start page's gradient read back from its window),
//    warm: one untimed start first fills the system's, Mesa's shader and the program's caches;
//    target 300 ms;
//  - BM_IdleOnTheStartPage: the CPU time the program takes over 10 s on the start page once the
//    mascot has finished waving (2.65 s after the first frame), as a share of one core; target 1 %.
// Prints each figure against its target after the table. The program's window is the one that names
// its process in _NET_WM_PID, so other windows on the display (a desktop's) change nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "../support/figure_text.h"
#include "../support/process_window.h"
#include "../support/reference_ratio.h"


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double start_target_seconds = 0.300;
constexpr double idle_target_share = 0.01;
constexpr auto idle_window = 10s;
constexpr auto mascot_animation = 2650ms;

struct Rgb {
  int r, g, b;
};

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text;
  // The inherited environment, less the variables given here (the first of two would win).
  const auto overridden = [&](std::string_view entry) {
    const auto name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& e) { return e.starts_with(name); });
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) env_text.emplace_back(*e);
  }
  for (const auto& e : extra_env) env_text.push_back(e);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string display_name() {
  const char* name = std::getenv("DISPLAY");
  return name != nullptr ? name : "";
}

Rgb pixel(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff)};
}
bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The start page is drawn: the header's colour at the right of its navigation bar, and the
// gradient's light end at the bottom right of the window.
bool shows_start_page(Display* display, Window window) {
  const kestrin_bench::IgnoredXErrors ignored(display);  // the window may go while it is read
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  const Rgb header = pixel(display, window, attributes.width - 40, 20);
  const Rgb page = pixel(display, window, attributes.width - 6, attributes.height - 6);
  return near(header, {54, 43, 85}, 6) && page.b > page.r && page.r + page.g + page.b > 450;
}

// The profile every start of the run shares, as a user's restarts share theirs: the state, cache
// and media folders, and Mesa's shader cache, which the first start fills.
class Profile {
 public:
  Profile() : folder_(fs::temp_directory_path() / ("kestrin-start-bench-" + std::to_string(::getpid()))) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~Profile() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  [[nodiscard]] std::vector<std::string> environment() const {
    return {"KESTRIN_BROWSER_STATE_DIR=" + (folder_ / "state").string(),
            "KESTRIN_BROWSER_CACHE_DIR=" + (folder_ / "cache").string(),
            "KESTRIN_BROWSER_MEDIA_CACHE_DIR=" + (folder_ / "media").string(),
            "MESA_SHADER_CACHE_DIR=" + (folder_ / "mesa").string(), "MESA_SHADER_CACHE_DISABLE=false"};
  }

 private:
  fs::path folder_;
};

const Profile& profile() {
  static const Profile shared;
  return shared;
}

// One run of the program.
class Browser {
 public:
  Browser() = default;
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  ~Browser() { stop(pid_); }
  // Spawns the program; answers the time from the spawn to the first drawn start page, or none.
  std::optional<Clock::duration> start(Display* display) {
    const auto spawned = Clock::now();
    pid_ = spawn({KESTRIN_PROGRAM}, profile().environment());
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = spawned + 30s;
    // Its own window, whatever else the display shows; found once, then read until it shows the page.
    std::optional<Window> window;
    while (Clock::now() < deadline) {
      if (!window) window = kestrin_bench::viewable_window_of(display, pid_);
      if (window && shows_start_page(display, *window)) return Clock::now() - spawned;
      std::this_thread::sleep_for(500us);
    }
    return std::nullopt;
  }
  // The program's user and system CPU time so far.
  [[nodiscard]] double cpu_seconds() const {
    return static_cast<double>(kestrin_bench::cpu_ticks(pid_).value_or(0)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  void quit() {
    stop(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

Display* open_display() {
  return display_name().empty() ? nullptr : XOpenDisplay(display_name().c_str());
}

void BM_StartToFirstDrawnStartPage(benchmark::State& state) {
  Display* display = open_display();
  if (display == nullptr) {
    state.SkipWithError("no X server");
    return;
  }
  {
    Browser cold;  // fills the caches; not timed
    if (!cold.start(display)) {
      state.SkipWithError("kestrin never drew its start page");
      XCloseDisplay(display);
      return;
    }
  }
  for (auto _ : state) {
    Browser browser;
    const auto took = browser.start(display);
    if (!took) {
      state.SkipWithError("kestrin never drew its start page");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*took).count());
    browser.quit();
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_StartToFirstDrawnStartPage)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

double idle_share = -1;

void BM_IdleOnTheStartPage(benchmark::State& state) {
  Display* display = open_display();
  if (display == nullptr) {
    state.SkipWithError("no X server");
    return;
  }
  for (auto _ : state) {
    Browser browser;
    if (!browser.start(display)) {
      state.SkipWithError("kestrin never drew its start page");
      break;
    }
    std::this_thread::sleep_for(mascot_animation + 500ms);
    const double before = browser.cpu_seconds();
    const auto from = Clock::now();
    std::this_thread::sleep_for(idle_window);
    const double used = browser.cpu_seconds() - before;
    idle_share = used / std::chrono::duration<double>(Clock::now() - from).count();
    state.counters["core_percent"] = 100 * idle_share;
    browser.quit();
  }
  XCloseDisplay(display);
}
BENCHMARK(BM_IdleOnTheStartPage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  const kestrin_bench::PrivateDisplay display;
  const int status = kestrin_bench::run_with_ratios(argc, argv, {}, {{"BM_StartToFirstDrawnStartPage/iterations:8/manual_time", start_target_seconds}});
  if (idle_share < 0) return status;
  const bool met = idle_share < idle_target_share;
  const kestrin_bench::FigureText text = kestrin_bench::figure_against(100 * idle_share, 100 * idle_target_share);
  std::printf("idle on the start page: %s %% of a core (target < %s %%) %s\n", text.figure.c_str(), text.limit.c_str(),
              met ? "met" : "MISSED");
  return met ? status : 1;
}
