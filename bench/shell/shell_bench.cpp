// The application shell in a real X window around the browser as kestrin runs it, each measurement
// in a fresh process:
//  - a running demo experience (Grid Serpent, opened through the chrome as a user opens it), the
//    developer tools closed: frames presented per second and each frame's wall time from its
//    start to the return of its hand-over to the display (so the rasteriser's threads' work on it
//    included), with the process's CPU time per frame, all threads; next to it, in the same run, a
//    bare window that only runs the guest, draws its texture and presents it, which is the limit
//    (targets: at least 58 frames a second, or 0.9 times the bare window's rate should that be
//    lower; a frame at most 1.3 times the bare window's); the same in a 1920 x 1080 window, a
//    maximized window on a common screen (targets: at least 0.9 times the bare window's rate, a
//    frame at most 1.3 times its); the rates Chromium reached for such a page on another machine
//    are printed beside them, for comparison only, with no verdict: they were not measured here;
//  - shell overhead per frame while a demo guest runs with the developer tools closed: the main
//    thread's CPU time of the whole frame minus that of the guest's own frame call, 95th
//    percentile (target: under 1 ms); the same in wall time, and the shell with a band view of its
//    own instead of the chrome, for information;
//  - idle CPU of the real `kestrin` program with nothing animating, over 10 s, from
//    /proc/<pid>/stat (target: under 1 % of a core: the loop sleeps), and the same with the address
//    field focused, where the loop wakes only for the caret's blinks (xdotool clicks the field);
//  - time from Run to the guest's first drawn frame for a 3 MB guest whose compiled module is in
//    the cache from an earlier start (target: under 150 ms), with its compile and instantiation,
//    and a second Run in the same program for information.
// Without a DISPLAY the program starts a private Xvfb for its windows.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/child_process.h"
#include "../support/figure_text.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/ui/browser_surface.h"
#include "orvale/lib.h"
#include "orvale/shapes.h"
#include "orvale/window.h"
#include "quarvell/app_runtime.h"
#include "quarvell/process_metrics.h"
#include "quarvell/run_product.h"
#include "sarvo/runtime.h"
#include "tarnel/window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::vector<double>> figures;  // name -> one value per fresh process

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile95(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(std::lround((values.size() - 1) * 0.95)))];
}

// The CPU time of all the process's threads so far.
std::chrono::nanoseconds process_cpu_time() {
  timespec now{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0) return {};
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// --- the shell in this process (the child modes) ---

// A product view like a real product's band: it paints the top 78 px and takes no input.
class BandView final : public quarvell::InertProductView {
 public:
  void draw_with_ctx_at(tarnel::graphics::RenderingBackend&, std::uint32_t, std::uint32_t) override {
    orvale::shapes::draw_rectangle(0, 0, orvale::window::screen_width(), 78, orvale::color::from_rgba(54, 43, 85, 255));
    orvale::window::get_internal_gl().flush();
  }
};

// The main thread's CPU time in the product view's update and draw, added up per frame.
struct ViewTimes {
  std::chrono::nanoseconds update{0}, draw{0};
};
ViewTimes view_times;

// Forwards everything to the product's view and times its update and draw.
class TimedView final : public quarvell::ProductView {
 public:
  explicit TimedView(std::unique_ptr<quarvell::ProductView> view) : view_(std::move(view)) {}
  void resize(std::uint32_t width, std::uint32_t height) override { view_->resize(width, height); }
  void update() override {
    const auto started = quarvell::process_metrics::thread_cpu_time();
    view_->update();
    view_times.update += quarvell::process_metrics::thread_cpu_time() - started;
  }
  void draw_with_ctx_at(tarnel::graphics::RenderingBackend& gl, std::uint32_t x, std::uint32_t y) override {
    const auto started = quarvell::process_metrics::thread_cpu_time();
    view_->draw_with_ctx_at(gl, x, y);
    view_times.draw += quarvell::process_metrics::thread_cpu_time() - started;
  }
  const quarvell::ViewPicture* picture() const override { return view_->picture(); }
  void composite(tarnel::graphics::RenderingBackend& gl, std::span<const quarvell::PixelRect> rects) override {
    view_->composite(gl, rects);
  }
  bool is_animating() override { return view_->is_animating(); }
  std::optional<std::chrono::steady_clock::time_point> next_change_at() override { return view_->next_change_at(); }
  void mouse_motion(float x, float y) override { view_->mouse_motion(x, y); }
  void mouse_button_down(tarnel::event::MouseButton b, float x, float y) override { view_->mouse_button_down(b, x, y); }
  void mouse_button_up(tarnel::event::MouseButton b, float x, float y) override { view_->mouse_button_up(b, x, y); }
  void mouse_wheel(float dx, float dy) override { view_->mouse_wheel(dx, dy); }
  void key_down(tarnel::event::KeyCode k, tarnel::event::KeyMods m, bool repeat) override { view_->key_down(k, m, repeat); }
  void key_up(tarnel::event::KeyCode k, tarnel::event::KeyMods m) override { view_->key_up(k, m); }
  void char_event(char32_t c, tarnel::event::KeyMods m) override { view_->char_event(c, m); }
  void ime_event(tarnel::event::ImeEvent e) override { view_->ime_event(std::move(e)); }

 private:
  std::unique_ptr<quarvell::ProductView> view_;
};

// The product around the shell: the browser as kestrin runs it, or the band view alone.
enum class Product { Browser, Band };

// The size of the window a child opens: 1280 x 800 (the browser's own) unless it is told another.
std::pair<int, int> window_size{1280, 800};

orvale::conf::Conf window_conf() {
  orvale::conf::Conf conf;
  conf.window.window_title = "shell bench";
  conf.window.window_width = window_size.first;
  conf.window.window_height = window_size.second;
  conf.window.blocking_event_loop = true;
  conf.update_trigger = orvale::conf::UpdateTrigger{std::nullopt, true, true, true, true, true, true};
  return conf;
}

// The browser opening a guest file as a library experience, in its first tab, as a user does.
kestrin_browser::BrowserLaunchOptions opening(const std::string& guest) {
  kestrin_browser::library::PublishedExperience entry;
  entry.id = "bench-experience";
  entry.title = "Bench Experience";
  entry.initials = "BE";
  entry.tag_line = "APPLICATION / BENCH";
  entry.curated = true;
  entry.visual_class = "demo-visual";
  entry.source.value = kestrin_browser::library::ExperienceSource::Bundled{guest};
  kestrin_browser::BrowserLaunchOptions options;
  options.library = kestrin_browser::library::BrowserLibrary::create({std::move(entry)}).value();
  options.initial_address = "bench-experience";
  return options;
}

// Runs the product loop in the window; `on_start` gets the host controller once the
// surface is built. With `open`, the browser opens that guest file through its chrome.
void run_shell(Product product, std::function<void(quarvell::HostController)> on_start,
               quarvell::ProductLoopHooks hooks, std::optional<std::string> open = std::nullopt) {
  quarvell::SurfaceBuilder builder = [product, on_start = std::move(on_start),
                                      open = std::move(open)](quarvell::ProductHostContext context) {
    on_start(context.controller());
    if (product == Product::Browser) {
      quarvell::ProductSurface surface =
          kestrin_browser::build_surface(std::move(context), open ? opening(*open) : kestrin_browser::BrowserLaunchOptions{});
      surface.view = std::make_unique<TimedView>(std::move(surface.view));
      return surface;
    }
    quarvell::ProductSurface surface;
    surface.view = std::make_unique<BandView>();
    surface.pointer_capture =
        std::make_shared<const std::function<bool(float, float)>>([](float, float y) { return y <= 78; });
    surface.keyboard_capture = std::make_shared<const std::function<bool()>>([] { return false; });
    surface.clear_color = orvale::color::from_rgba(54, 43, 85, 255);
    surface.content_top = 78;
    return surface;
  };
  orvale::Window::from_config(window_conf(),
                              orvale::exec::boxed(quarvell::run_product(std::move(builder), std::move(hooks))));
}

// The bare window: the guest's frame, its texture drawn below a band left as it is, presented;
// nothing else.
orvale::exec::Task<> bare_window(std::string guest, quarvell::ProductLoopHooks hooks) {
  const quarvell::devtools::DeveloperHub hub = quarvell::devtools::DeveloperHub::new_for_product();
  quarvell::AppRuntime runtime = quarvell::AppRuntime::new_with_content_top(hub, 78);
  runtime.load_path(guest, nullptr);
  for (;;) {
    if (hooks.before_frame) hooks.before_frame();
    runtime.prepare_frame();
    runtime.draw();
    tarnel::window::schedule_update();
    if (hooks.after_frame) hooks.after_frame(runtime);
    co_await orvale::window::next_frame();
  }
}

void send_load(const quarvell::HostController& controller, const std::string& guest) {
  if (const auto sent = controller.send_load(guest, nullptr); !sent) std::fprintf(stderr, "%s\n", sent.error().c_str());
}

// Frames of a running guest after a warm-up: host and guest CPU and wall times per frame. Prints
// "<overhead cpu p95> <overhead wall p95> <host cpu p95> <guest cpu p95> <view update cpu p95>
// <view draw cpu p95> <frames>" in ms (the view's times are 0 for the band view).
int overhead_child(Product product, const std::string& guest, int frames) {
  constexpr int warmup_frames = 120;
  struct Frame {
    std::chrono::nanoseconds cpu, wall;
    quarvell::AppRuntime::GuestFrameTime guest;
    ViewTimes view;
  };
  static std::vector<Frame> measured;
  measured.reserve(static_cast<std::size_t>(frames));
  static std::chrono::nanoseconds cpu_start;
  static Clock::time_point wall_start;
  static int drawn = 0;
  quarvell::ProductLoopHooks hooks;
  hooks.before_frame = [] {
    view_times = {};
    wall_start = Clock::now();
    cpu_start = quarvell::process_metrics::thread_cpu_time();
  };
  hooks.after_frame = [frames](const quarvell::AppRuntime& runtime) {
    const auto cpu = quarvell::process_metrics::thread_cpu_time() - cpu_start;
    const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wall_start);
    if (runtime.last_texture_id() < 0) return;
    if (++drawn <= warmup_frames) return;
    measured.push_back({cpu, wall, runtime.guest_frame_time(), view_times});
    if (static_cast<int>(measured.size()) == frames) tarnel::window::quit();
  };
  if (product == Product::Browser) {
    run_shell(product, [](quarvell::HostController) {}, std::move(hooks), guest);
  } else {
    run_shell(product, [guest](quarvell::HostController c) { send_load(c, guest); }, std::move(hooks));
  }
  std::vector<double> overhead_cpu, overhead_wall, host_cpu, guest_cpu, view_update, view_draw;
  for (const Frame& f : measured) {
    overhead_cpu.push_back(std::max(0.0, ms(f.cpu - f.guest.cpu)));
    overhead_wall.push_back(std::max(0.0, ms(f.wall - f.guest.wall)));
    host_cpu.push_back(ms(f.cpu));
    guest_cpu.push_back(ms(f.guest.cpu));
    view_update.push_back(ms(f.view.update));
    view_draw.push_back(ms(f.view.draw));
  }
  if (measured.empty()) return 1;
  std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %zu\n", percentile95(overhead_cpu), percentile95(overhead_wall),
              percentile95(host_cpu), percentile95(guest_cpu), percentile95(view_update), percentile95(view_draw),
              measured.size());
  return 0;
}

// Frames of a running guest after a warm-up, as presented: per frame the wall time from its start
// to the return of its hand-over to the display (read at the next frame's start), the rate of
// presented frames over the run, and the process's CPU time per frame (all threads, the
// rasteriser's included). Prints "<frames per second> <frame p50> <frame p95> <cpu per frame>
// <frames>" (times in ms).
int present_child(bool bare, const std::string& guest, int frames) {
  constexpr int warmup_frames = 120;
  static std::vector<double> frame_ms;
  frame_ms.reserve(static_cast<std::size_t>(frames));
  static int shown = 0;  // frames that drew the guest's texture
  static std::optional<Clock::time_point> last_start;
  static std::uint64_t seen_presents = 0;
  static std::optional<tarnel::native::PresentedFrames> first_present;
  static tarnel::native::PresentedFrames last_present;
  static std::chrono::nanoseconds cpu_start{0}, cpu_end{0};
  quarvell::ProductLoopHooks hooks;
  hooks.before_frame = [frames] {
    const tarnel::native::PresentedFrames presented = tarnel::window::presented_frames();
    const bool measuring = shown > warmup_frames;
    if (measuring && last_start && presented.count > seen_presents) {
      if (!first_present) {
        first_present = presented;
        cpu_start = process_cpu_time();
      } else {
        frame_ms.push_back(ms(presented.last - *last_start));
        last_present = presented;
        if (static_cast<int>(frame_ms.size()) == frames) {
          cpu_end = process_cpu_time();
          tarnel::window::quit();
        }
      }
    }
    seen_presents = presented.count;
    last_start = Clock::now();
  };
  hooks.after_frame = [](const quarvell::AppRuntime& runtime) {
    if (runtime.last_texture_id() >= 0) ++shown;
  };
  if (bare) {
    orvale::Window::from_config(window_conf(), orvale::exec::boxed(bare_window(guest, std::move(hooks))));
  } else {
    run_shell(Product::Browser, [](quarvell::HostController) {}, std::move(hooks), guest);
  }
  if (frame_ms.size() < 2 || !first_present) return 1;
  const double seconds = std::chrono::duration<double>(last_present.last - first_present->last).count();
  const double fps = static_cast<double>(last_present.count - first_present->count) / seconds;
  std::vector<double> sorted = frame_ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%.6f %.6f %.6f %.6f %zu\n", fps, sorted[sorted.size() / 2], percentile95(frame_ms),
              ms(cpu_end - cpu_start) / static_cast<double>(last_present.count - first_present->count), frame_ms.size());
  return 0;
}

// Sends Run from another thread once the shell has drawn its first frame and gone idle, as a
// click in the product would, and waits for the first frame in which the guest's texture was
// drawn; then stops the guest and runs it once more, now with the engine started. Prints
// "<run to first frame> <compile> <instantiate>" in ms for both runs. With `linger` the program
// stays a moment longer after the first, so that the compiled-module cache's writer finishes.
int first_frame_child(const std::string& guest, bool linger) {
  static std::atomic<Clock::rep> run_at{0};
  static std::optional<quarvell::HostController> controller;
  static int frames = 0;
  static int runs_drawn = 0;
  static bool stopped = false;  // the first guest's texture is gone
  static std::string path = guest;
  // The click, half a second after the loop went idle.
  static const auto run_later = [](bool stop_first) {
    std::thread([stop_first] {
      std::this_thread::sleep_for(500ms);
      if (stop_first) (void)controller->stop();
      run_at = Clock::now().time_since_epoch().count();
      send_load(*controller, path);
    }).detach();
  };
  quarvell::ProductLoopHooks hooks;
  hooks.after_frame = [linger](const quarvell::AppRuntime& runtime) {
    if (++frames == 1) {
      stopped = true;
      run_later(false);
    }
    if (run_at.load() == 0) return;
    if (runtime.last_texture_id() < 0) stopped = true;
    if (!stopped || runtime.last_texture_id() < 0) return;
    stopped = false;
    const Clock::time_point sent{Clock::duration{run_at.exchange(0)}};
    std::printf("%.6f %.6f %.6f\n", ms(Clock::now() - sent), runtime.metrics().compile_ms,
                runtime.metrics().instantiate_ms);
    std::fflush(stdout);
    if (++runs_drawn == 1) {
      if (linger) std::this_thread::sleep_for(2s);
      run_later(true);
    } else {
      tarnel::window::quit();
    }
  };
  run_shell(Product::Browser, [](quarvell::HostController c) { controller = std::move(c); }, std::move(hooks));
  return runs_drawn == 2 ? 0 : 1;
}

// --- the measuring side ---

using kestrin_bench::cpu_ticks;
using kestrin_bench::figure_against;
using kestrin_bench::FigureText;
using kestrin_bench::PrivateDisplay;

// Standard output to `output`, standard error beside it; the environment is this program's.
pid_t spawn(const std::vector<std::string>& arguments, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

fs::path scratch() {
  static const fs::path folder = fs::temp_directory_path() / ("bench_shell_" + std::to_string(getpid()));
  fs::create_directories(folder);
  return folder;
}

// Runs this program in one of its child modes; answers the numbers of its output line.
std::optional<std::vector<double>> run_child(const std::vector<std::string>& arguments) {
  std::vector<std::string> args{self_path()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  const fs::path out = scratch() / "child.out";
  const pid_t pid = spawn(args, out);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream err(out.string() + ".err");
    std::fprintf(stderr, "child %s failed:\n%s\n", arguments[0].c_str(),
                 std::string{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()}.c_str());
    return std::nullopt;
  }
  std::ifstream file(out);
  std::vector<double> values;
  for (double v; file >> v;) values.push_back(v);
  return values;
}

// One child run: its numbers go to the named figures; the first, in ms, is the iteration's time
// unless `timed` is false (the caller then sets it).
bool record_child(benchmark::State& state, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& names, bool timed = true) {
  const auto values = run_child(arguments);
  if (!values || values->size() < names.size()) {
    state.SkipWithError(("the child " + arguments[0] + " " + arguments[1] + " failed").c_str());
    return false;
  }
  for (std::size_t i = 0; i < names.size(); ++i) figures[names[i]].push_back((*values)[i]);
  if (timed) state.SetIterationTime((*values)[0] / 1e3);
  return true;
}

// 0: the browser as kestrin runs it; 1: the shell with a band view of its own, for comparison.
void BM_ShellOverhead(benchmark::State& state) {
  const bool band = state.range(0) == 1;
  const std::string prefix = band ? "band " : "";
  for (auto _ : state) {
    if (!record_child(state, {"--overhead", band ? "band" : "browser", SHELL_BENCH_DEMO_GUEST, "600"},
                      {prefix + "overhead cpu p95", prefix + "overhead wall p95", prefix + "host cpu p95",
                       prefix + "guest cpu p95", prefix + "view update p95", prefix + "view draw p95"})) {
      return;
    }
  }
}
BENCHMARK(BM_ShellOverhead)->ArgName("band")->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The figures of a running experience in a window of that size: "<what> <width>x<height>".
std::string sized(const std::string& what, std::int64_t width, std::int64_t height) {
  return what + " " + std::to_string(width) + "x" + std::to_string(height);
}

// The browser and the bare window in turn, each in a fresh process, each iteration, in a window of
// the size given (the browser's own, and a maximized window on a common screen); the iteration's
// time is the browser's frame as presented, p50.
void BM_RunningExperience(benchmark::State& state) {
  const std::int64_t width = state.range(0), height = state.range(1);
  for (auto _ : state) {
    for (const std::string which : {"browser", "bare"}) {
      if (!record_child(state,
                        {"--present", which, SHELL_BENCH_RUNNING_GUEST, "600", std::to_string(width),
                         std::to_string(height)},
                        {sized(which + " fps", width, height), sized(which + " frame p50", width, height),
                         sized(which + " frame p95", width, height), sized(which + " cpu per frame", width, height)},
                        false)) {
        return;
      }
    }
    state.SetIterationTime(figures[sized("browser frame p50", width, height)].back() / 1e3);
  }
}
BENCHMARK(BM_RunningExperience)
    ->ArgNames({"width", "height"})
    ->Args({1280, 800})
    ->Args({1920, 1080})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The chrome's address field, in the 1280 x 800 window, and a place on the start page away from it.
constexpr const char* address_field_at = "640 20";
constexpr const char* start_page_at = "640 400";

// 0: nothing animating; 1: the address field focused, its caret blinking (a frame per change).
void BM_IdleCpu(benchmark::State& state) {
  const bool focused = state.range(0) == 1;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  for (auto _ : state) {
    const pid_t pid = spawn({KESTRIN_PROGRAM}, scratch() / "kestrin.out");
    if (pid <= 0) {
      state.SkipWithError("kestrin did not start");
      return;
    }
    // Start-up is over once a whole second passes without a tick of CPU time.
    std::optional<long long> before = cpu_ticks(pid);
    for (int second = 0; second < 60 && before; ++second) {
      std::this_thread::sleep_for(1s);
      const auto now = cpu_ticks(pid);
      if (now && *now == *before) break;
      before = now;
    }
    if (focused) {
      // The program's own window: its process and its name both (xdotool's default is either).
      const std::string window =
          "$(xdotool search --sync --all --onlyvisible --pid " + std::to_string(pid) + " --name '^Kestrin$' | head -1)";
      const std::string click = "w=" + window + " && xdotool windowfocus --sync $w mousemove --window $w " +
                                address_field_at + " click 1 mousemove --window $w " + start_page_at;
      if (std::system(click.c_str()) != 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        state.SkipWithError("could not focus the address field (xdotool)");
        return;
      }
      std::this_thread::sleep_for(2s);  // the frames of the click itself
      before = cpu_ticks(pid);
    }
    const auto measured_from = Clock::now();
    std::this_thread::sleep_for(10s);
    const auto after = cpu_ticks(pid);
    const double seconds = std::chrono::duration<double>(Clock::now() - measured_from).count();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!before || !after) {
      state.SkipWithError("kestrin ended before the measurement");
      return;
    }
    const double percent = 100.0 * static_cast<double>(*after - *before) / ticks_per_second / seconds;
    figures[focused ? "focused idle cpu percent" : "idle cpu percent"].push_back(percent);
    state.SetIterationTime(static_cast<double>(*after - *before) / ticks_per_second);
  }
}
BENCHMARK(BM_IdleCpu)->ArgName("focused")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RunToFirstFrame(benchmark::State& state) {
  const std::string guest = std::string(SHELL_BENCH_GUEST_DIR) + "/large_drawing.wasm";
  if (!run_child({"--first-frame-warm", guest})) {  // fills the cache
    state.SkipWithError("the first start failed");
    return;
  }
  for (auto _ : state) {
    if (!record_child(state, {"--first-frame", guest},
                      {"run to first frame", "compile", "instantiate", "second run to first frame", "second compile",
                       "second instantiate"})) {
      return;
    }
  }
  state.counters["module_bytes"] = static_cast<double>(fs::file_size(guest));
}
BENCHMARK(BM_RunToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Best and median of one figure over the fresh processes.
struct Spread {
  double best = 0, median = 0;
};
Spread spread(const std::string& name) {
  std::vector<double> v = figures[name];
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

void print_against_targets() {
  std::printf("\n");
  // The window sizes measured, each with the rate Chromium reached for a WebGL page of this kind (one
  // window-sized texture under a 78 px band) on 2 cores with the software renderer of another
  // machine. A figure from elsewhere says nothing of this machine's speed, so it gets no verdict;
  // the verdicts are for what this run measures, against the bare window beside it.
  struct RunningSize {
    int width, height;
    double chromium_fps;
  };
  for (const RunningSize size : {RunningSize{1280, 800, 60.0}, RunningSize{1920, 1080, 45.0}}) {
    const auto figure = [&](const std::string& what) { return sized(what, size.width, size.height); };
    if (figures[figure("browser fps")].empty() || figures[figure("bare fps")].empty()) continue;
    const double fps = spread(figure("browser fps")).median, bare_fps = spread(figure("bare fps")).median;
    const double frame = spread(figure("browser frame p50")).median, bare_frame = spread(figure("bare frame p50")).median;
    // In the browser's own window 58 frames a second, or 0.9 times the bare window's rate should it
    // not reach that here; in the larger one 0.9 times the bare window's rate.
    const bool own_size = size.width == 1280 && size.height == 800;
    const double fps_target = own_size && bare_fps >= 58.0 ? 58.0 : 0.9 * bare_fps;
    const FigureText fps_text = figure_against(fps, fps_target, 1);
    std::printf("running experience (Grid Serpent, developer tools closed) at %d x %d, medians of %zu runs: %s frames "
                "presented a second, the bare window %.1f (target >= %s) %s\n",
                size.width, size.height, figures[figure("browser fps")].size(), fps_text.figure.c_str(), bare_fps,
                fps_text.limit.c_str(), fps >= fps_target ? "met" : "MISSED");
    const double frame_ratio = frame / bare_frame;
    const FigureText ratio_text = figure_against(frame_ratio, 1.3);
    std::printf("  frame as presented: p50 %.2f ms, p95 %.2f ms; the bare window p50 %.2f ms, p95 %.2f ms; ratio of "
                "p50 %s (target <= %s) %s\n",
                frame, spread(figure("browser frame p95")).median, bare_frame, spread(figure("bare frame p95")).median,
                ratio_text.figure.c_str(), ratio_text.limit.c_str(), frame_ratio <= 1.3 ? "met" : "MISSED");
    std::printf("  process CPU per frame, all threads: %.2f ms, the bare window %.2f ms\n",
                spread(figure("browser cpu per frame")).median, spread(figure("bare cpu per frame")).median);
    std::printf("  for comparison, measured on another machine, not in this run: Chromium drew such a page at %.0f frames "
                "a second\n",
                size.chromium_fps);
  }
  if (!figures["overhead cpu p95"].empty()) {
    const Spread o = spread("overhead cpu p95");
    const FigureText text = figure_against(o.median, 1, 3);
    std::printf("shell overhead per frame, developer tools closed (CPU of the frame minus the guest's, p95): best %.3f "
                "ms, median %s ms (target < %s ms) %s\n",
                o.best, text.figure.c_str(), text.limit.c_str(), o.median < 1 ? "met" : "MISSED");
    std::printf("  for information (medians, ms): the same in wall time (as the HUD measures it) %.3f, whole frame CPU p95 %.3f, guest "
                "frame CPU p95 %.3f\n",
                spread("overhead wall p95").median, spread("host cpu p95").median, spread("guest cpu p95").median);
    std::printf("  the chrome's view in it (CPU p95, medians, ms): update %.3f, draw %.3f\n",
                spread("view update p95").median, spread("view draw p95").median);
  }
  if (!figures["band overhead cpu p95"].empty()) {
    std::printf("  the shell alone with a band view instead of the browser's chrome: %.3f ms CPU p95 (%.3f ms wall)\n",
                spread("band overhead cpu p95").median, spread("band overhead wall p95").median);
  }
  if (!figures["idle cpu percent"].empty()) {
    const Spread i = spread("idle cpu percent");
    const FigureText text = figure_against(i.median, 1);
    std::printf("idle kestrin, nothing animating, over 10 s: %s %% of a core (target < %s %%) %s\n", text.figure.c_str(),
                text.limit.c_str(), i.median < 1 ? "met" : "MISSED");
  }
  if (!figures["focused idle cpu percent"].empty()) {
    const Spread i = spread("focused idle cpu percent");
    const FigureText text = figure_against(i.median, 1);
    std::printf("idle kestrin, address field focused (a frame at each 530 ms caret change), over 10 s: %s %% of a "
                "core (target < %s %%) %s\n",
                text.figure.c_str(), text.limit.c_str(), i.median < 1 ? "met" : "MISSED");
  }
  if (!figures["run to first frame"].empty()) {
    const Spread r = spread("run to first frame");
    const FigureText text = figure_against(r.median, 150, 1);
    std::printf("Run to the first drawn frame, 3 MB guest, warm module cache: best %.1f ms, median %s ms (target < "
                "%s ms) %s\n",
                r.best, text.figure.c_str(), text.limit.c_str(), r.median < 150 ? "met" : "MISSED");
    std::printf("  of which (medians, ms): compile from the cache, the engine's start included, %.1f; instantiation %.1f\n",
                spread("compile").median, spread("instantiate").median);
    std::printf("  for information, a second Run in the same program (engine started): %.1f ms, of which compile %.1f, "
                "instantiation %.1f (medians)\n",
                spread("second run to first frame").median, spread("second compile").median,
                spread("second instantiate").median);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--overhead") {
    return overhead_child(std::string(argv[2]) == "band" ? Product::Band : Product::Browser, argv[3], std::atoi(argv[4]));
  }
  if (argc == 7 && std::string(argv[1]) == "--present") {
    window_size = {std::atoi(argv[5]), std::atoi(argv[6])};
    return present_child(std::string(argv[2]) == "bare", argv[3], std::atoi(argv[4]));
  }
  if (argc == 3 && std::string(argv[1]) == "--first-frame") return first_frame_child(argv[2], false);
  if (argc == 3 && std::string(argv[1]) == "--first-frame-warm") return first_frame_child(argv[2], true);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  // The programs this one starts keep their caches and state in its scratch folder.
  setenv("KESTRIN_KESSMIR_CACHE_DIR", (scratch() / "module-cache").c_str(), 1);
  setenv("KESTRIN_BROWSER_STATE_DIR", (scratch() / "state").c_str(), 1);
  setenv("KESTRIN_BROWSER_CACHE_DIR", (scratch() / "artifacts").c_str(), 1);
  const PrivateDisplay display;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_against_targets();
  fs::remove_all(scratch());
  return 0;
}
