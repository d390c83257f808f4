// The document painter on the chrome-sized document at 1280 x 800 on a headless Mesa framebuffer:
//  - BM_PaintChromeIntoScene: the painter alone, drawing the resolved document into the vector
//    context's scene painter (the time of the paint call only; the frame around it is not counted),
//    which must stay under 0.3 ms;
//  - BM_ChromeFrame: the whole frame, resolve, paint, the flush to the GPU back end and the GPU's
//    work until glFinish returns, with its split printed as counters (milliseconds).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "../support/chrome_document.h"
#include "../support/reference_ratio.h"
#include "brastel_paint/render/render.h"
#include "brastel_paint_test_support/page.h"
#include "brastel_paint_test_support/render.h"
#include "tarnel/native/gl.h"

namespace {

using Clock = std::chrono::steady_clock;
using brastel_paint::render::BrastelDomPainter;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 800;

std::string chrome_page() {
  return std::string("<head><style>") + kestrin_bench::chrome_css + "</style></head><body>" +
         kestrin_bench::chrome_body() + "</body>";
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Frame {
  brastel_paint_test::Page page{chrome_page(), {width, height, 1.0f}};
  std::unique_ptr<brastel_paint_test::GlTarget> target;

  Frame() {
    auto made = brastel_paint_test::GlTarget::create(width, height);
    if (made) target = std::move(*made);
  }

  // One frame; returns the paint call's own time.
  Clock::duration draw() {
    Clock::duration paint{};
    target->window().render_with_ctx(target->backend(), [&](ambrel_quennor::paint_scene::QuennorScenePainter& scene) {
      const auto t0 = Clock::now();
      BrastelDomPainter painter(page.doc(), width, height, 1.0, 0, 0);
      painter.paint_scene(scene);
      paint = Clock::now() - t0;
    });
    return paint;
  }
};

Frame& frame() {
  static Frame f;
  return f;
}

void BM_PaintChromeIntoScene(benchmark::State& state) {
  Frame& f = frame();
  if (!f.target) {
    state.SkipWithError("no headless GL");
    return;
  }
  for (int i = 0; i < 3; ++i) (void)f.draw();  // glyphs rasterised, buffers grown
  for (auto _ : state) state.SetIterationTime(seconds(f.draw()));
}
BENCHMARK(BM_PaintChromeIntoScene)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A scene that draws nothing: what the traversal and the drawing steps cost on their own.
class NullScene final : public brastel_paint::Scene {
 public:
  void push_layer_shape(const ambrel::types::BlendMode&, float, const ambrel::geom::Affine&,
                        brastel_paint::ShapeRef) override {}
  void push_clip_layer_shape(const ambrel::geom::Affine&, brastel_paint::ShapeRef) override {}
  void pop_layer() override {}
  void fill_shape(ambrel::types::Fill, const ambrel::geom::Affine&, ambrel::types::PaintRef,
                  std::optional<ambrel::geom::Affine>, brastel_paint::ShapeRef) override {
    ++calls;
  }
  void stroke_shape(const ambrel::types::Stroke&, const ambrel::geom::Affine&, ambrel::types::PaintRef,
                    std::optional<ambrel::geom::Affine>, brastel_paint::ShapeRef) override {
    ++calls;
  }
  void draw_glyphs(const ambrel::types::FontData&, float, bool, std::span<const ambrel::types::NormalizedCoord>,
                   ambrel::types::StyleRef, ambrel::types::PaintRef, float, const ambrel::geom::Affine&,
                   std::optional<ambrel::geom::Affine>, std::span<const ambrel::types::Glyph>) override {
    ++calls;
  }
  void draw_box_shadow(const ambrel::geom::Affine&, const ambrel::geom::Rect&, const ambrel::types::Color&, double,
                       double) override {
    ++calls;
  }
  std::size_t calls = 0;
};

void BM_PaintChromeTraversalOnly(benchmark::State& state) {
  Frame& f = frame();
  NullScene scene;
  for (auto _ : state) {
    BrastelDomPainter painter(f.page.doc(), width, height, 1.0, 0, 0);
    painter.paint_scene(scene);
  }
  state.counters["draw_calls"] = static_cast<double>(scene.calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintChromeTraversalOnly)->Unit(benchmark::kMicrosecond);

void BM_ChromeFrame(benchmark::State& state) {
  Frame& f = frame();
  if (!f.target) {
    state.SkipWithError("no headless GL");
    return;
  }
  double resolve = 0, paint = 0, flush = 0, gpu = 0;
  double now = 0;
  for (auto _ : state) {
    now += 1.0 / 60.0;
    const auto t0 = Clock::now();
    f.page.doc().resolve(now);
    const auto t1 = Clock::now();
    f.target->clear({255, 255, 255, 255});
    const Clock::duration painted = f.draw();
    const auto t2 = Clock::now();
    tarnel::native::gl::glFinish();
    const auto t3 = Clock::now();
    resolve += seconds(t1 - t0);
    paint += seconds(painted);
    flush += seconds(t2 - t1 - painted);
    gpu += seconds(t3 - t2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["resolve_ms"] = resolve / n * 1e3;
  state.counters["paint_ms"] = paint / n * 1e3;
  state.counters["clear_flush_ms"] = flush / n * 1e3;
  state.counters["gpu_finish_ms"] = gpu / n * 1e3;
}
BENCHMARK(BM_ChromeFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kestrin_bench::run_with_ratios(argc, argv, {}, {{"BM_PaintChromeIntoScene", 0.3e-3}});
}
