// Two SVG files as whole jobs, each timed against the reference in the same run:
// - a 200 KB illustration (make_illustration.py: layered curves, gradients, groups with opacity,
//   clip paths and symbols);
// - a 5 MB file of one path (make_big_path.py: thousands of traced outlines in one `d`, filled
//   and stroked).
// Ours: parse the bytes into a render tree, draw it through the scene painter on a headless Mesa
// framebuffer and read the pixels back. The reference: rsvg-convert (librsvg) turning the same
// file into a PNG, as a process. Fonts are loaded once beforehand, as a browser holds its font
// database (the files have no text), and the renderer has drawn a few frames (as a window has).
//
// Besides the times, each job's peak memory is reported: ours as the growth of the process's
// peak resident set over what it held before the job (the GL context and the renderer's caches
// exist already, as in a browser), the reference as its process's peak. For the 5 MB file ours
// must stay within 20 times the file's size plus the canvas (4 bytes a pixel).
//
// `bench_svg --job=<file.svg> [--out=<picture.ppm>]` runs our job once and prints its time and peak
// memory (for profilers). The ratios printed at the end are the reference's time over ours; the
// target is >= 1.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "../support/reference_ratio.h"
#include "ambrel_quennor/window_renderer.h"
#include "ambrel_svg/render.h"
#include "svg_tree/tree.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

extern char** environ;

namespace {

using ambrel_quennor::paint_scene::QuennorScenePainter;
using ambrel_quennor::window_renderer::QuennorWindowRenderer;

constexpr int warm_up_frames = 3;

struct File {
  const char* name;
  const char* path;
};
constexpr File illustration{"illustration", BENCH_SVG_ILLUSTRATION};
constexpr File big_path{"big_path", BENCH_SVG_BIG_PATH};

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
      return std::stoull(line.substr(n + 1)) * 1024;
    }
  }
  return 0;
}

// How far the process's resident set grows beyond what it holds when this is made: the peak is
// counted afresh (Linux: "5" to clear_refs).
class PeakGrowth {
 public:
  PeakGrowth() : before_(status_bytes("VmRSS")) { std::ofstream("/proc/self/clear_refs") << "5"; }
  [[nodiscard]] std::size_t bytes() const {
    const std::size_t peak = status_bytes("VmHWM");
    return peak - std::min(before_, peak);
  }
  [[nodiscard]] std::size_t before() const { return before_; }

 private:
  std::size_t before_;
};

double megabytes(std::size_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// Our renderer on a headless framebuffer the size of the document, drawing whole frames.
class OurJob {
 public:
  static std::optional<OurJob> create(const File& file, std::string& error) {
    OurJob job;
    job.bytes_ = read_file(file.path);
    auto fonts = std::make_shared<svg_tree::FontDatabase>();
    fonts->load_system_fonts();
    job.options_.fontdb = fonts;
    const std::optional<svg_tree::Size> size = [&]() -> std::optional<svg_tree::Size> {
      auto probe = svg_tree::Tree::from_str(job.bytes_, job.options_);
      if (!probe) return std::nullopt;
      return probe->size();
    }();
    if (!size) {
      error = std::string(file.name) + " does not parse";
      return std::nullopt;
    }
    job.width_ = std::uint32_t(size->width);
    job.height_ = std::uint32_t(size->height);
    auto gl = tarnel_egl_test_support::HeadlessGl::create(job.width_, job.height_);
    if (!gl) {
      error = gl.error();
      return std::nullopt;
    }
    job.gl_ = std::move(*gl);
    auto* headless = job.gl_.get();
    job.backend_ = std::make_unique<tarnel::graphics::gl::GlContext>([headless] { return headless->drawable_size(); });
    job.window_.emplace(QuennorWindowRenderer::new_active_shared(
        *job.backend_, job.width_, job.height_, {[headless] { return headless->drawable_size(); }, [] { return 1.0f; }}));
    // Shader compilation and the growth of the vector context's buffers happen in the first frames
    // of a renderer, not in every job: they are done before the measurement, on the illustration
    // (what the renderer grows beyond that for a larger file counts to the file's job).
    const std::string warm_up_bytes = read_file(illustration.path);
    auto warm_up = svg_tree::Tree::from_str(warm_up_bytes, job.options_);
    if (!warm_up) {
      error = "the illustration does not parse";
      return std::nullopt;
    }
    for (int i = 0; i < warm_up_frames; ++i) benchmark::DoNotOptimize(job.frame(*warm_up));
    return job;
  }

  // Parses the bytes, draws the tree and reads the pixels back.
  tarnel_egl_test_support::Image run() {
    auto tree = svg_tree::Tree::from_str(bytes_, options_);
    return frame(*tree);
  }

  [[nodiscard]] std::size_t file_size() const { return bytes_.size(); }
  [[nodiscard]] std::size_t canvas_bytes() const { return std::size_t{width_} * height_ * 4; }

 private:
  OurJob() = default;

  tarnel_egl_test_support::Image frame(const svg_tree::Tree& tree) {
    backend_->begin_default_pass(
        tarnel::graphics::PassAction::clear(tarnel::graphics::Color{1, 1, 1, 1}, std::nullopt, 0));
    backend_->end_render_pass();
    window_->render_with_ctx(*backend_, [&](QuennorScenePainter& scene) {
      ambrel_svg::render_svg_tree_with(scene, tree, ambrel::geom::Affine{});
    });
    backend_->commit_frame();
    return gl_->read_pixels();
  }

  std::string bytes_;
  svg_tree::Options options_;
  std::uint32_t width_ = 0, height_ = 0;
  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> gl_;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend_;
  std::optional<QuennorWindowRenderer> window_;
};

void BM_ours(benchmark::State& state, const File& file) {
  std::string error;
  std::optional<OurJob> job = OurJob::create(file, error);
  if (!job) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Each job's own growth; the largest is reported.
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const PeakGrowth growth;
    state.ResumeTiming();
    benchmark::DoNotOptimize(job->run());
    state.PauseTiming();
    peak = std::max(peak, growth.bytes());
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = megabytes(peak);
  state.SetLabel(std::to_string(job->file_size() / 1024) + " KB");
  if (&file == &big_path) {
    const std::size_t limit = 20 * job->file_size() + job->canvas_bytes();
    state.counters["limit_MB"] = megabytes(limit);
    if (peak > limit) state.SkipWithError("peak memory over 20 x the file's size plus the canvas");
  }
}

void BM_reference_rsvg_convert(benchmark::State& state, const File& file) {
  const std::string output = "/tmp/bench_svg_" + std::to_string(getpid()) + ".png";
  char* argv[] = {const_cast<char*>("rsvg-convert"), const_cast<char*>("-o"), const_cast<char*>(output.c_str()),
                  const_cast<char*>(file.path), nullptr};
  long peak_kb = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("rsvg-convert is not installed (librsvg2-bin)");
      return;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("rsvg-convert failed");
      return;
    }
    peak_kb = std::max(peak_kb, usage.ru_maxrss);
  }
  state.counters["peak_MB"] = double(peak_kb) / 1024.0;
  std::remove(output.c_str());
}

BENCHMARK_CAPTURE(BM_ours, illustration, illustration)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_reference_rsvg_convert, illustration, illustration)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ours, big_path, big_path)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_reference_rsvg_convert, big_path, big_path)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Writes the pixels as a binary PPM (alpha dropped).
void write_ppm(const tarnel_egl_test_support::Image& image, const char* path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (std::size_t i = 0; i + 4 <= image.rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&image.rgba[i]), 3);
}

// One job of ours on a file, for a profiler: its time and peak memory; the picture goes to `out`
// when one is named.
int run_one_job(const char* path, const char* out) {
  const File file{path, path};
  std::string error;
  std::optional<OurJob> job = OurJob::create(file, error);
  if (!job) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const PeakGrowth growth;
  const auto start = std::chrono::steady_clock::now();
  const tarnel_egl_test_support::Image image = job->run();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %.1f ms, peak %.1f MB over %.1f MB before (file %.1f MB, canvas %.1f MB)\n", path, ms,
              megabytes(growth.bytes()), megabytes(growth.before()), megabytes(job->file_size()),
              megabytes(job->canvas_bytes()));
  if (out != nullptr) write_ppm(image, out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* job = nullptr;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--job=", 6) == 0) job = argv[i] + 6;
    if (std::strncmp(argv[i], "--out=", 6) == 0) out = argv[i] + 6;
  }
  if (job != nullptr) return run_one_job(job, out);
  return kestrin_bench::run_with_ratios(
      argc, argv,
      {{"BM_ours/illustration/real_time", "BM_reference_rsvg_convert/illustration/real_time", 1.0},
       {"BM_ours/big_path/iterations:3/real_time", "BM_reference_rsvg_convert/big_path/iterations:3/real_time", 1.0}});
}
