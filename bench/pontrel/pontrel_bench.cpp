// Guest runtime benchmarks. After Google Benchmark's own table the program prints each figure
// against its target:
//  - host-import call cost (target: at most 30 ns per call);
//  - the second start of a 3 MB module from the compiled-module cache against a cold compile
//    (target: at most 15 % of the cold time); each start runs in a fresh process;
//  - compute work in wasm against the same C compiled natively (target: at most 1.6 times).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "compute_kernel.h"
#include "pontrel/game.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::map<std::string, double> figures;  // seconds per unit of work, by name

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

// --- compiled-module cache ---

// Compiles the large module in a fresh process of this program and returns the seconds the
// compilation took there.
double start_in_fresh_process(const fs::path& cache, const fs::path& folder) {
  const fs::path out = folder / "compile-seconds";
  const std::string command = "KESTRIN_KESSMIR_CACHE_DIR='" + cache.string() + "' '" +
                              fs::read_symlink("/proc/self/exe").string() + "' --compile-once '" +
                              (fs::path(BENCH_GUEST_DIR) / "large.wasm").string() + "' > '" + out.string() +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return -1;
  double seconds = -1;
  std::ifstream in(out);
  in >> seconds;
  return seconds;
}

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
  if (cached) start_in_fresh_process(cache, folder);  // fills the cache
  double total = 0;
  for (auto _ : state) {
    if (!cached && !disabled) fs::remove_all(cache);
    const double seconds = start_in_fresh_process(cache, folder);
    if (seconds < 0) {
      state.SkipWithError("the compile process failed");
      break;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  fs::remove_all(folder);
  state.counters["module_bytes"] = static_cast<double>(read_guest("large.wasm").size());
  figures[cached ? "cached start" : disabled ? "uncached compile" : "cold compile"] =
      total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ModuleStart)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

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

void print_against_targets() {
  const auto figure = [](const char* name) { return figures.contains(name) ? figures[name] : -1.0; };
  std::printf("\n");
  if (figure("host call") > 0 && figure("host call (state)") > 0) {
    std::printf("host-import call: %.1f ns (one reading the guest's state: %.1f ns); target at most 30 ns\n",
                figure("host call") * 1e9, figure("host call (state)") * 1e9);
  }
  const double cold = figure("cold compile");
  const double cached = figure("cached start");
  const double uncached = figure("uncached compile");
  if (cold > 0 && cached > 0) {
    std::printf("3 MB module: cold compile %.1f ms (serialising included), start from the cache %.1f ms = %.1f %% of cold; "
                "target at most 15 %%\n",
                cold * 1e3, cached * 1e3, 100.0 * cached / cold);
  }
  if (uncached > 0 && cached > 0) {
    std::printf("3 MB module: compile without a cache %.1f ms; the start from the cache is %.1f %% of it\n",
                uncached * 1e3, 100.0 * cached / uncached);
  }
  const double native = figure("native compute");
  const double wasm = figure("wasm compute");
  if (native > 0 && wasm > 0) {
    std::printf("compute: native %.2f ms, wasm %.2f ms = %.2f times native; target at most 1.6\n", native * 1e3,
                wasm * 1e3, wasm / native);
  }
}

// The child process of the cache benchmark: one compilation, its seconds on standard output. The
// engine is created first (by the smoke test), so the time is the module's alone.
int compile_once(const char* path) {
  if (!pontrel::kessmir_runtime_smoke_test()) return 1;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto start = Clock::now();
  const auto prepared = pontrel::PreparedGame::compile(bytes);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!prepared) return 1;
  std::printf("%.6f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--compile-once") return compile_once(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_against_targets();
  return 0;
}
