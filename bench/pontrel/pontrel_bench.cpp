// Guest runtime benchmarks. After Google Benchmark's own table the program prints each figure
// against its target:
//  - host-import call cost (target: at most 30 ns per call);
//  - the cost of one guest call from the host: an empty frame (its GL state handling included) and
//    an input callback, for information, with how often the guest call watchdog's thread woke
//    meanwhile (it must not wake per call);
//  - the second start of a 3 MB module from the compiled-module cache against a cold compile
//    (target: at most 15 % of the cold time), with the split of the cached start, and against V8's
//    own deserialisation of the same code held in memory (target: at most 1.2 times); each start
//    runs in a fresh process;
//  - compute work in wasm against the same C compiled natively (target: at most 1.6 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/figure_text.h"
#include "compute_kernel.h"
#include "pontrel/game.h"
#include "pontrel/kessmir_backend/call_watchdog.h"
#include "pontrel/kessmir_backend/compile_split.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::map<std::string, double> figures;  // seconds per unit of work, by name
std::map<std::string, std::vector<double>> runs;  // seconds of each run, by name, where the spread matters

std::vector<std::uint8_t> read_guest(const char* name) {
  std::ifstream in(fs::path(BENCH_GUEST_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<tarnel_egl_test_support::HeadlessGl>& gl_context() {
  static auto context = [] {
    auto created = tarnel_egl_test_support::HeadlessGl::create(64, 64);
    if (!created) {
      std::fprintf(stderr, "bench_pontrel: no headless GL: %s\n", created.error().c_str());
      std::exit(1);
    }
    return std::move(*created);
  }();
  return context;
}

pontrel::Game load(const char* name) {
  static_cast<void>(gl_context());
  auto prepared = pontrel::PreparedGame::compile(read_guest(name));
  if (!prepared) {
    std::fprintf(stderr, "bench_pontrel: %s\n", prepared.error().c_str());
    std::exit(1);
  }
  auto game = pontrel::PreparedGame::instantiate_with_viewport(std::move(*prepared), pontrel::Viewport::make(64, 64, 1.0f));
  if (!game) {
    std::fprintf(stderr, "bench_pontrel: %s\n", game.error().c_str());
    std::exit(1);
  }
  return std::move(*game);
}

// --- host-import calls ---

void BM_HostImportCall(benchmark::State& state) {
  static pontrel::Game game = load("host_calls.wasm");
  constexpr int calls = 1'000'000;
  game.key_down(calls, static_cast<int>(state.range(0)), 0);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(game.frame());
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.SetItemsProcessed(state.iterations() * calls);
  const double per_call = seconds / (static_cast<double>(state.iterations()) * calls);
  state.counters["ns_per_call"] = per_call * 1e9;
  figures[state.range(0) ? "host call (state)" : "host call"] = per_call;
}
BENCHMARK(BM_HostImportCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// --- guest calls from the host ---

// How many times the guest call watchdog's thread has gone to sleep and woken (its voluntary
// context switches); none before a guest exists.
std::optional<long> watchdog_wakeups() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != pontrel::kessmir_backend::watchdog_thread_name) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
    }
  }
  return std::nullopt;
}

// 0: an empty frame; 1: an input callback that only stores its arguments.
void BM_GuestCall(benchmark::State& state) {
  static pontrel::Game game = load("host_calls.wasm");
  const bool frame = state.range(0) == 0;
  const auto wakeups_before = watchdog_wakeups();
  const auto start = Clock::now();
  for (auto _ : state) {
    if (frame) {
      benchmark::DoNotOptimize(game.frame());
    } else {
      game.key_down(0, 0, 0);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto calls = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  figures[frame ? "guest frame" : "guest callback"] = seconds / calls;
  if (const auto wakeups_after = watchdog_wakeups(); wakeups_before && wakeups_after) {
    figures["watchdog wake-ups"] += static_cast<double>(*wakeups_after - *wakeups_before);
    figures["watched calls"] += calls;
    figures["watched seconds"] += seconds;
  }
}
BENCHMARK(BM_GuestCall)->ArgName("callback")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// --- compiled-module cache ---

// One start of the large module in a fresh process of this program: the compilation's split (in
// seconds) and, when the start came from the cache, its instantiation.
struct StartFigures {
  double total = 0, key = 0, read = 0, decompress = 0, engine = 0, interface = 0, instantiate = 0;
  bool from_cache = false;
};

// Runs this program with `mode` in a fresh process and returns what it printed, or nothing.
std::optional<std::string> run_child(const char* mode, const fs::path& cache, const fs::path& folder) {
  const fs::path out = folder / "child-output";
  const std::string command = "KESTRIN_KESSMIR_CACHE_DIR='" + cache.string() + "' '" +
                              fs::read_symlink("/proc/self/exe").string() + "' " + mode + " '" +
                              (fs::path(BENCH_GUEST_DIR) / "large.wasm").string() + "' > '" + out.string() +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(out);
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<StartFigures> start_in_fresh_process(const fs::path& cache, const fs::path& folder) {
  const auto text = run_child("--start-once", cache, folder);
  if (!text) return std::nullopt;
  StartFigures f;
  int from_cache = 0;
  if (std::sscanf(text->c_str(), "%lf %lf %lf %lf %lf %lf %lf %d", &f.total, &f.key, &f.read, &f.decompress, &f.engine,
                  &f.interface, &f.instantiate, &from_cache) != 8) {
    return std::nullopt;
  }
  f.from_cache = from_cache != 0;
  return f;
}

StartFigures cached_split;  // the means over the cached starts
int cached_starts = 0;

// 0: cold compile into an empty cache (serialising the code included; the cache's worker writes
// it in the background); 1: start from the cache; 2: compile with the cache switched off.
void BM_ModuleStart(benchmark::State& state) {
  const bool cached = state.range(0) == 1;
  const bool disabled = state.range(0) == 2;
  const fs::path folder = fs::temp_directory_path() / ("bench_pontrel_cache_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "file") << "not a folder";
  const fs::path cache = disabled ? folder / "file" / "cache" : folder / "cache";
  if (cached) static_cast<void>(start_in_fresh_process(cache, folder));  // fills the cache
  double total = 0;
  for (auto _ : state) {
    if (!cached && !disabled) fs::remove_all(cache);
    const auto figures = start_in_fresh_process(cache, folder);
    if (!figures || figures->from_cache != cached) {
      state.SkipWithError(figures ? "the start did not come from where it should" : "the start process failed");
      break;
    }
    state.SetIterationTime(figures->total);
    total += figures->total;
    if (cached) runs["cached start"].push_back(figures->total);
    if (cached) {
      for (auto [sum, value] : {std::pair{&cached_split.total, figures->total}, {&cached_split.key, figures->key},
                                {&cached_split.read, figures->read}, {&cached_split.decompress, figures->decompress},
                                {&cached_split.engine, figures->engine}, {&cached_split.interface, figures->interface},
                                {&cached_split.instantiate, figures->instantiate}}) {
        *sum += value;
      }
      ++cached_starts;
    }
  }
  fs::remove_all(folder);
  state.counters["module_bytes"] = static_cast<double>(read_guest("large.wasm").size());
  figures[cached ? "cached start" : disabled ? "uncached compile" : "cold compile"] =
      total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ModuleStart)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// V8 deserialising the same module's cached code, held in memory, in a fresh process: the limit
// of a start from the cache.
void BM_DeserialiseInMemory(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("bench_pontrel_memory_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path cache = folder / "cache";
  static_cast<void>(start_in_fresh_process(cache, folder));  // fills the cache
  double total = 0;
  for (auto _ : state) {
    const auto text = run_child("--deserialise-once", cache, folder);
    double seconds = -1;
    if (!text || std::sscanf(text->c_str(), "%lf", &seconds) != 1) {
      state.SkipWithError("the deserialising process failed");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
    runs["in-memory deserialisation"].push_back(seconds);
  }
  fs::remove_all(folder);
  figures["in-memory deserialisation"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeserialiseInMemory)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// --- compute ---

constexpr unsigned compute_steps = 20'000'000;

// Both compute benchmarks record their mean time per run.
void time_per_run(benchmark::State& state, void (*body)(), const char* name) {
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    body();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  figures[name] = seconds / static_cast<double>(state.iterations());
}

void BM_Compute(benchmark::State& state) {
  if (state.range(0) == 0) {
    time_per_run(state, [] { benchmark::DoNotOptimize(compute(compute_steps)); }, "native compute");
  } else {
    static pontrel::Game game = load("compute.wasm");
    game.key_down(static_cast<int>(compute_steps), 0, 0);
    time_per_run(state, [] { benchmark::DoNotOptimize(game.frame()); }, "wasm compute");
  }
}
BENCHMARK(BM_Compute)->ArgName("wasm")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The best and the median of a figure's runs; a busy machine stretches single runs a lot.
std::pair<double, double> best_and_median(const std::string& name) {
  std::vector<double> v = runs[name];
  if (v.empty()) return {-1.0, -1.0};
  std::ranges::sort(v);
  const std::size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

void print_against_targets() {
  const auto figure = [](const char* name) { return figures.contains(name) ? figures[name] : -1.0; };
  std::printf("\n");
  if (figure("host call") > 0 && figure("host call (state)") > 0) {
    const auto text = kestrin_bench::figure_against(figure("host call") * 1e9, 30, 1);
    std::printf("host-import call: %s ns (one reading the guest's state: %.1f ns); target at most %s ns\n",
                text.figure.c_str(), figure("host call (state)") * 1e9, text.limit.c_str());
  }
  if (figure("guest frame") > 0 && figure("guest callback") > 0) {
    std::printf("guest call from the host: empty frame %.0f ns, input callback %.0f ns\n", figure("guest frame") * 1e9,
                figure("guest callback") * 1e9);
  }
  if (figure("watched calls") > 0) {
    std::printf("guest call watchdog: its thread woke %.0f times in %.0f guest calls over %.1f s\n",
                figure("watchdog wake-ups"), figure("watched calls"), figure("watched seconds"));
  }
  const double cold = figure("cold compile");
  const double cached = figure("cached start");
  const double uncached = figure("uncached compile");
  if (cold > 0 && cached > 0) {
    const auto text = kestrin_bench::figure_against(100.0 * cached / cold, 15, 1);
    std::printf("3 MB module: cold compile %.1f ms (serialising included), start from the cache %.1f ms = %s %% of cold; "
                "target at most %s %%\n",
                cold * 1e3, cached * 1e3, text.figure.c_str(), text.limit.c_str());
  }
  if (uncached > 0 && cached > 0) {
    std::printf("3 MB module: compile without a cache %.1f ms; the start from the cache is %.1f %% of it\n",
                uncached * 1e3, 100.0 * cached / uncached);
  }
  if (cached_starts > 0) {
    const double n = cached_starts;
    const StartFigures& s = cached_split;
    std::printf("3 MB module, start from the cache split (ms): key (SHA-256) %.1f, entry read (file and memory) %.1f, zstd with its checksum "
                "%.1f (on two threads, beside V8 taking the module's bytes), V8 taking the bytes and deserialising %.1f, module "
                "interface %.1f; total %.1f; then instantiation "
                "%.1f\n",
                s.key / n * 1e3, s.read / n * 1e3, s.decompress / n * 1e3, s.engine / n * 1e3, s.interface / n * 1e3,
                s.total / n * 1e3, s.instantiate / n * 1e3);
  }
  const double in_memory = figure("in-memory deserialisation");
  if (in_memory > 0 && cached > 0) {
    const auto text = kestrin_bench::figure_against(cached / in_memory, 1.2);
    std::printf("3 MB module: V8's own deserialisation of the same code held in memory %.1f ms; the start from the "
                "cache is %s times it; target at most %s\n",
                in_memory * 1e3, text.figure.c_str(), text.limit.c_str());
    const auto [cached_best, cached_median] = best_and_median("cached start");
    const auto [memory_best, memory_median] = best_and_median("in-memory deserialisation");
    std::printf("3 MB module: best runs %.1f ms against %.1f ms = %.2f times; medians %.1f ms against %.1f ms = %.2f "
                "times\n",
                cached_best * 1e3, memory_best * 1e3, cached_best / memory_best, cached_median * 1e3,
                memory_median * 1e3, cached_median / memory_median);
  }
  const double native = figure("native compute");
  const double wasm = figure("wasm compute");
  if (native > 0 && wasm > 0) {
    const auto text = kestrin_bench::figure_against(wasm / native, 1.6);
    std::printf("compute: native %.2f ms, wasm %.2f ms = %s times native; target at most %s\n", native * 1e3,
                wasm * 1e3, text.figure.c_str(), text.limit.c_str());
  }
}

// The child processes of the cache benchmarks. The engine is created first (by the smoke test), so
// the times are the module's alone.
std::optional<std::vector<std::uint8_t>> child_module(const char* path) {
  if (!pontrel::kessmir_runtime_smoke_test()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One start: the compilation's split, then the instantiation's seconds, on standard output.
int start_once(const char* path) {
  const auto bytes = child_module(path);
  if (!bytes) return 1;
  auto prepared = pontrel::PreparedGame::compile(*bytes);
  if (!prepared) return 1;
  const auto split = prepared->compile_split();
  static_cast<void>(gl_context());
  const auto start = Clock::now();
  const auto game = pontrel::PreparedGame::instantiate_with_viewport(std::move(*prepared), pontrel::Viewport::make(64, 64, 1.0f));
  const double instantiate = std::chrono::duration<double>(Clock::now() - start).count();
  if (!game) return 1;
  std::printf("%.6f %.6f %.6f %.6f %.6f %.6f %.6f %d\n", split.total.count(), split.key.count(), split.read.count(),
              split.decompress.count(), split.engine.count(), split.interface.count(), instantiate,
              split.from_cache ? 1 : 0);
  return 0;
}

int deserialise_once(const char* path) {
  const auto bytes = child_module(path);
  if (!bytes) return 1;
  const auto seconds = pontrel::kessmir_backend::time_deserialisation_in_memory(*bytes);
  if (!seconds) return 1;
  std::printf("%.6f\n", seconds->count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--start-once") return start_once(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--deserialise-once") return deserialise_once(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_against_targets();
  return 0;
}
