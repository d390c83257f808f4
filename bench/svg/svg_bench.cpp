// A 200 KB illustration (make_illustration.py: layered curves, gradients, groups with opacity,
// clip paths and symbols) as whole jobs, timed in the same run:
// - ours: parse the bytes into a render tree, draw it through the scene painter on a headless Mesa
//   framebuffer and read the pixels back;
// - the reference: rsvg-convert (librsvg) turning the same file into a PNG, as a process.
// Fonts are loaded once beforehand, as a browser holds its font database (the illustration has no
// text), and the renderer has drawn a few frames (as a window has). The ratio printed at the end is the reference's time over ours; the target is >= 1.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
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

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_ours_parse_render_readback(benchmark::State& state) {
  const std::string bytes = read_file(BENCH_SVG_ILLUSTRATION);
  auto fonts = std::make_shared<svg_tree::FontDatabase>();
  fonts->load_system_fonts();
  svg_tree::Options options;
  options.fontdb = fonts;
  auto probe = svg_tree::Tree::from_str(bytes, options);
  if (!probe) {
    state.SkipWithError("the illustration does not parse");
    return;
  }
  const auto width = std::uint32_t(probe->size().width), height = std::uint32_t(probe->size().height);
  auto gl = tarnel_egl_test_support::HeadlessGl::create(width, height);
  if (!gl) {
    state.SkipWithError(gl.error().c_str());
    return;
  }
  auto& headless = **gl;
  tarnel::graphics::gl::GlContext backend([&] { return headless.drawable_size(); });
  auto window = QuennorWindowRenderer::new_active_shared(
      backend, width, height, {[&] { return headless.drawable_size(); }, [] { return 1.0f; }});
  auto frame = [&](const svg_tree::Tree& tree) {
    backend.begin_default_pass(tarnel::graphics::PassAction::clear(tarnel::graphics::Color{1, 1, 1, 1}, std::nullopt, 0));
    backend.end_render_pass();
    window.render_with_ctx(backend, [&](QuennorScenePainter& scene) {
      ambrel_svg::render_svg_tree_with(scene, tree, ambrel::geom::Affine{});
    });
    backend.commit_frame();
    return headless.read_pixels();
  };
  // Shader compilation and the growth of the vector context's buffers happen in the first frames
  // of a renderer, not in every job: they are done before the measurement.
  for (int i = 0; i < warm_up_frames; ++i) benchmark::DoNotOptimize(frame(*probe));
  for (auto _ : state) {
    auto tree = svg_tree::Tree::from_str(bytes, options);
    benchmark::DoNotOptimize(frame(*tree));
  }
  state.SetLabel(std::to_string(bytes.size() / 1024) + " KB");
}

void BM_reference_rsvg_convert(benchmark::State& state) {
  const std::string output = "/tmp/bench_svg_" + std::to_string(getpid()) + ".png";
  char* argv[] = {const_cast<char*>("rsvg-convert"), const_cast<char*>("-o"), const_cast<char*>(output.c_str()),
                  const_cast<char*>(BENCH_SVG_ILLUSTRATION), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rsvg-convert", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("rsvg-convert is not installed (librsvg2-bin)");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("rsvg-convert failed");
      return;
    }
  }
  std::remove(output.c_str());
}

BENCHMARK(BM_ours_parse_render_readback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_reference_rsvg_convert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return kestrin_bench::run_with_ratios(
      argc, argv, {{"BM_ours_parse_render_readback/real_time", "BM_reference_rsvg_convert/real_time", 1.0}});
}
