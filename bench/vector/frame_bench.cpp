// One frame of a chrome-like scene at 1280 x 800: 2,000 rounded rectangles, 200 gradient-filled
// rounded rectangles and 5,000 glyphs (DejaVu Sans, 13 px). Measured through the scene painter and
// the window renderer (CPU time to record and flush, then GPU time until glFinish returns on a
// headless Mesa framebuffer) and, in the same run, Cairo drawing the same scene into an image
// surface. Cairo with antialiased shapes is the reference the target is set against; Cairo with
// aliased shapes (as our documents draw them) is printed beside it.
//
// On Mesa's software rasteriser the GPU work runs on its own threads; their CPU time per frame and
// that of the recording thread are reported too, as figures that a loaded machine disturbs far
// less than wall time.
//
// BM_QuennaKeptFrame draws the same scene into a target that keeps its picture, as the browser
// draws its chrome: each frame records the whole scene, and only what changed since the last frame
// is drawn again. Its frames alternate with a caret (a box of 1 x 16 pixels) shown and hidden, or
// change nothing.
//
// With KESTRIN_BENCH_FRAMES=n the program draws n frames of ours after the warm-up and prints the
// per-frame figures without running the benchmarks, for profilers such as callgrind.

#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <vector>

#include "../support/figure_text.h"
#include "ambrel_quennor/window_renderer.h"
#include "quennor/renderer.h"
#include "quenna_test_fonts/font_files.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using namespace ambrel::geom;
using namespace ambrel::types;
using Clock = std::chrono::steady_clock;

constexpr int width = 1280;
constexpr int height = 800;
constexpr float font_size = 13;
// Frames drawn before any measurement: glyph rasterisation, shader compilation and buffer growth
// happen in the first frame and are not what the benchmark measures.
constexpr int warm_up_frames = 3;

struct Box {
  Rect rect;
  double radius;
  Color color;
};

struct GradientBox {
  Rect rect;
  double radius;
  Color from;
  Color to;
};

struct TextRun {
  double x, y;
  std::vector<Glyph> glyphs;
};

struct SceneData {
  std::vector<Box> boxes;
  std::vector<GradientBox> gradients;
  std::vector<TextRun> runs;
  std::vector<std::uint8_t> font_bytes;
};

Color colour(int i) {
  return Color::rgba8(std::uint8_t(40 + (i * 53) % 200), std::uint8_t(30 + (i * 97) % 180),
                      std::uint8_t(60 + (i * 31) % 190), std::uint8_t(i % 5 == 0 ? 160 : 255));
}

SceneData make_scene() {
  SceneData scene;
  for (int i = 0; i < 2000; ++i) {  // a 50 x 40 grid of tabs and buttons
    const double x = (i % 50) * 25.6 + 1;
    const double y = (i / 50) * 20.0 + 1;
    scene.boxes.push_back({Rect{x, y, x + 23, y + 17}, 4, colour(i)});
  }
  for (int i = 0; i < 200; ++i) {
    const double x = (i % 20) * 64.0 + 2;
    const double y = (i / 20) * 80.0 + 6;
    scene.gradients.push_back({Rect{x, y, x + 58, y + 30}, 6, colour(i * 7), colour(i * 7 + 3)});
  }
  scene.font_bytes = quenna_test::read_file(quenna_test::dejavu_sans);
  const std::u32string text = U"The browser for immersive, 3D and embedded experiences. Kestrin 1.0 ";
  std::vector<std::uint16_t> ids;
  for (const char32_t c : text) ids.push_back(quenna_test::glyph_index(quenna_test::dejavu_sans, c));
  for (int r = 0; r < 50; ++r) {  // 50 runs of 100 glyphs
    TextRun run{(r % 3) * 426.0 + 8, (r / 3) * 47.0 + 30, {}};
    for (int g = 0; g < 100; ++g) {
      run.glyphs.push_back({ids[std::size_t(r * 7 + g) % ids.size()], float(g) * 4.1f, 0});
    }
    scene.runs.push_back(std::move(run));
  }
  return scene;
}

const SceneData& scene_data() {
  static const SceneData data = make_scene();
  return data;
}

// Ours: the scene painter on the vector context, the GPU back end on a headless framebuffer.
struct Quenna {
  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> headless;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend;
  std::optional<ambrel_quennor::window_renderer::QuennorWindowRenderer> window;
  FontData font;
};

void draw_quenna_frame(ambrel_quennor::paint_scene::QuennorScenePainter& scene, const SceneData& data,
                       const FontData& font);

// One frame: clear, record through the scene painter, flush; the GPU may still be working.
void record_quenna_frame(Quenna& q) {
  q.backend->begin_default_pass(tarnel::graphics::PassAction::clear(
      tarnel::graphics::Color{54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1}, std::nullopt, 0));
  q.backend->end_render_pass();
  q.window->render_with_ctx(*q.backend, [&](auto& scene) { draw_quenna_frame(scene, scene_data(), q.font); });
  q.backend->commit_frame();
}

Quenna& quenna() {
  static Quenna* made = [] {
    auto* q = new Quenna;
    auto headless = tarnel_egl_test_support::HeadlessGl::create(width, height);
    if (!headless) {
      std::fprintf(stderr, "%s\n", headless.error().c_str());
      std::exit(1);
    }
    q->headless = std::move(*headless);
    q->backend = std::make_unique<tarnel::graphics::gl::GlContext>([q] { return q->headless->drawable_size(); });
    q->window.emplace(ambrel_quennor::window_renderer::QuennorWindowRenderer::new_active_shared(
        *q->backend, width, height, {[q] { return q->headless->drawable_size(); }, [] { return 1.0f; }}));
    const std::vector<std::uint8_t>& bytes = scene_data().font_bytes;
    q->font = FontData{Blob(std::shared_ptr<const void>(), bytes), 0};
    for (int i = 0; i < warm_up_frames; ++i) {
      record_quenna_frame(*q);
      tarnel::native::gl::glFinish();
    }
    return q;
  }();
  return *made;
}

// Cairo: an image surface, the same font through FreeType.
struct CairoScene {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  cairo_font_face_t* font = nullptr;
};

void draw_cairo_frame(CairoScene& c, const SceneData& data, cairo_antialias_t shapes);

CairoScene& cairo() {
  static CairoScene* made = [] {
    auto* c = new CairoScene;
    c->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    c->cr = cairo_create(c->surface);
    FT_Init_FreeType(&c->library);
    const std::vector<std::uint8_t>& bytes = scene_data().font_bytes;
    FT_New_Memory_Face(c->library, bytes.data(), FT_Long(bytes.size()), 0, &c->face);
    c->font = cairo_ft_font_face_create_for_ft_face(c->face, 0);
    // Unhinted outlines, as ours are drawn.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(c->cr, options);
    cairo_font_options_destroy(options);
    for (int i = 0; i < warm_up_frames; ++i) draw_cairo_frame(*c, scene_data(), CAIRO_ANTIALIAS_DEFAULT);
    return c;
  }();
  return *made;
}

// Per-frame figures of the last run of each benchmark, in milliseconds.
struct QuennaFigures {
  double record_flush = 0;
  double gpu_finish = 0;
  double total = 0;
  double raster_threads_cpu = 0;
  double main_thread_cpu = 0;
};
QuennaFigures quenna_ms;
double cairo_aliased_ms = 0;
double cairo_antialiased_ms = 0;

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void draw_quenna_frame(ambrel_quennor::paint_scene::QuennorScenePainter& scene, const SceneData& data,
                       const FontData& font) {
  const Affine identity;
  for (const Box& box : data.boxes) {
    scene.fill(Fill::NonZero, identity, box.color, std::nullopt, RoundedRect(box.rect, box.radius));
  }
  for (const GradientBox& g : data.gradients) {
    const Gradient gradient =
        Gradient::linear({g.rect.x0, g.rect.y0}, {g.rect.x0, g.rect.y1}, {ColorStop{0, g.from}, ColorStop{1, g.to}});
    scene.fill(Fill::NonZero, identity, gradient, std::nullopt, RoundedRect(g.rect, g.radius));
  }
  for (const TextRun& run : data.runs) {
    scene.draw_glyphs(font, font_size, true, {}, Fill::NonZero, Color{1, 1, 1, 1}, 1, Affine::translate({run.x, run.y}),
                      std::nullopt, run.glyphs);
  }
}

// Sums per-frame figures of ours over frames that are each finished before the next begins.
class QuennaMeter {
 public:
  QuennaMeter()
      : process0_(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID)), thread0_(cpu_seconds(CLOCK_THREAD_CPUTIME_ID)),
        start_(Clock::now()) {}

  void frame(Quenna& q) {
    const auto t0 = Clock::now();
    record_quenna_frame(q);
    const auto t1 = Clock::now();
    tarnel::native::gl::glFinish();
    const auto t2 = Clock::now();
    record_flush_ += std::chrono::duration<double>(t1 - t0).count();
    finish_ += std::chrono::duration<double>(t2 - t1).count();
    frames_ += 1;
  }

  // Per frame, in milliseconds. The rasteriser's threads are every thread but this one.
  [[nodiscard]] QuennaFigures figures() const {
    const double total = std::chrono::duration<double>(Clock::now() - start_).count();
    const double main_thread = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0_;
    const double others = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0_ - main_thread;
    const double n = double(frames_) / 1000;
    return {record_flush_ / n, finish_ / n, total / n, others / n, main_thread / n};
  }

 private:
  double process0_;
  double thread0_;
  Clock::time_point start_;
  double record_flush_ = 0;
  double finish_ = 0;
  std::int64_t frames_ = 0;
};

// The scene into a kept target, with the caret shown or not.
void record_kept_frame(Quenna& q, bool caret) {
  q.window->render_with_ctx(*q.backend, [&](auto& scene) {
    draw_quenna_frame(scene, scene_data(), q.font);
    if (caret) scene.fill(Fill::NonZero, Affine(), Color{1, 1, 1, 1}, std::nullopt, Rect{500, 300, 501, 316});
  });
  q.backend->commit_frame();
}

QuennaFigures kept_ms[2];  // nothing changing, the caret blinking
double kept_drawn_pixels[2] = {0, 0};

void BM_QuennaKeptFrame(benchmark::State& state) {
  const bool blinking = state.range(0) == 1;
  Quenna& q = quenna();
  tarnel::graphics::TextureParams colour;
  colour.width = width;
  colour.height = height;
  tarnel::graphics::TextureParams depth = colour;
  depth.format = tarnel::graphics::TextureFormat::Depth24Stencil8;
  const tarnel::graphics::RenderPassId pass =
      q.backend->new_render_pass(q.backend->new_render_texture(colour), q.backend->new_render_texture(depth));
  q.window->set_target(pass, true);
  record_kept_frame(q, false);  // drawn whole
  tarnel::native::gl::glFinish();
  bool caret = false;
  double pixels = 0;
  double record_flush = 0, finish = 0;
  const double process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), thread0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = Clock::now();
  for (auto _ : state) {
    if (blinking) caret = !caret;
    const auto t0 = Clock::now();
    record_kept_frame(q, caret);
    const auto t1 = Clock::now();
    tarnel::native::gl::glFinish();
    const auto t2 = Clock::now();
    record_flush += std::chrono::duration<double>(t1 - t0).count();
    finish += std::chrono::duration<double>(t2 - t1).count();
    for (const quennor::nvgimpl::PixelRect& box : q.window->kept_frame().drawn) pixels += double(box.area());
  }
  const double n = double(state.iterations()) / 1000;
  const double main_thread = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
  const double others = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - main_thread;
  QuennaFigures& figures = kept_ms[blinking ? 1 : 0];
  figures = {record_flush / n, finish / n, std::chrono::duration<double>(Clock::now() - start).count() / n, others / n,
             main_thread / n};
  kept_drawn_pixels[blinking ? 1 : 0] = pixels / double(state.iterations());
  state.counters["record_flush_ms"] = figures.record_flush;
  state.counters["gpu_finish_ms"] = figures.gpu_finish;
  state.counters["raster_threads_cpu_ms"] = figures.raster_threads_cpu;
  state.counters["main_thread_cpu_ms"] = figures.main_thread_cpu;
  state.counters["drawn_pixels"] = kept_drawn_pixels[blinking ? 1 : 0];
  q.window->set_target(std::nullopt);
  q.backend->delete_render_pass(pass);
}

void BM_QuennaFrame(benchmark::State& state) {
  Quenna& q = quenna();
  QuennaMeter meter;
  for (auto _ : state) meter.frame(q);
  quenna_ms = meter.figures();
  state.counters["record_flush_ms"] = quenna_ms.record_flush;
  state.counters["gpu_finish_ms"] = quenna_ms.gpu_finish;
  state.counters["raster_threads_cpu_ms"] = quenna_ms.raster_threads_cpu;
  state.counters["main_thread_cpu_ms"] = quenna_ms.main_thread_cpu;
}

void rounded_rect_path(cairo_t* cr, const Rect& r, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.x1 - radius, r.y0 + radius, radius, -std::numbers::pi / 2, 0);
  cairo_arc(cr, r.x1 - radius, r.y1 - radius, radius, 0, std::numbers::pi / 2);
  cairo_arc(cr, r.x0 + radius, r.y1 - radius, radius, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, r.x0 + radius, r.y0 + radius, radius, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

void draw_cairo_frame(CairoScene& c, const SceneData& data, cairo_antialias_t shapes) {
  cairo_t* cr = c.cr;
  cairo_set_antialias(cr, shapes);
  cairo_set_source_rgb(cr, 54 / 255.0, 43 / 255.0, 85 / 255.0);
  cairo_paint(cr);
  for (const Box& box : data.boxes) {
    rounded_rect_path(cr, box.rect, box.radius);
    cairo_set_source_rgba(cr, box.color.r, box.color.g, box.color.b, box.color.a);
    cairo_fill(cr);
  }
  for (const GradientBox& g : data.gradients) {
    cairo_pattern_t* pattern = cairo_pattern_create_linear(g.rect.x0, g.rect.y0, g.rect.x0, g.rect.y1);
    cairo_pattern_add_color_stop_rgba(pattern, 0, g.from.r, g.from.g, g.from.b, g.from.a);
    cairo_pattern_add_color_stop_rgba(pattern, 1, g.to.r, g.to.g, g.to.b, g.to.a);
    rounded_rect_path(cr, g.rect, g.radius);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
  }
  cairo_set_font_face(cr, c.font);
  cairo_set_font_size(cr, font_size);
  cairo_set_source_rgb(cr, 1, 1, 1);
  std::vector<cairo_glyph_t> glyphs;
  for (const TextRun& run : data.runs) {
    glyphs.clear();
    for (const Glyph& g : run.glyphs) glyphs.push_back({g.id, run.x + g.x, run.y + g.y});
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
  }
  cairo_surface_flush(c.surface);
}

void run_cairo(benchmark::State& state, cairo_antialias_t shapes, double& milliseconds) {
  CairoScene& c = cairo();
  const SceneData& data = scene_data();
  const auto start = Clock::now();
  for (auto _ : state) draw_cairo_frame(c, data, shapes);
  milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / double(state.iterations());
}

void BM_CairoFrameAntialiased(benchmark::State& state) {
  run_cairo(state, CAIRO_ANTIALIAS_DEFAULT, cairo_antialiased_ms);
}
void BM_CairoFrameAliased(benchmark::State& state) { run_cairo(state, CAIRO_ANTIALIAS_NONE, cairo_aliased_ms); }

BENCHMARK(BM_QuennaFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_QuennaKeptFrame)->ArgName("blinking")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CairoFrameAntialiased)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CairoFrameAliased)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void print_figures() {
  const QuennaFigures& q = quenna_ms;
  if (q.total > 0) {
    std::printf("chrome-like frame, quenna: record+flush %.2f ms, gpu finish %.2f ms, total %.2f ms "
                "(CPU: this thread %.2f ms, rasteriser threads %.2f ms)\n",
                q.record_flush, q.gpu_finish, q.total, q.main_thread_cpu, q.raster_threads_cpu);
  }
  for (const int blinking : {0, 1}) {
    const QuennaFigures& k = kept_ms[blinking];
    if (k.total <= 0) continue;
    std::printf("the same frame kept, %s: record+flush %.2f ms, gpu finish %.2f ms, total %.2f ms (CPU: this thread "
                "%.2f ms, rasteriser threads %.2f ms), %.0f pixels drawn\n",
                blinking ? "a caret blinking" : "nothing changing", k.record_flush, k.gpu_finish, k.total,
                k.main_thread_cpu, k.raster_threads_cpu, kept_drawn_pixels[blinking]);
  }
  if (q.total > 0 && cairo_antialiased_ms > 0) {
    const auto text = kestrin_bench::figure_against(q.total / cairo_antialiased_ms, 1, 3);
    std::printf("chrome-like frame: quenna %.2f ms, cairo (antialiased shapes) %.2f ms, ratio %s (target <= %s)\n",
                q.total, cairo_antialiased_ms, text.figure.c_str(), text.limit.c_str());
  }
  if (q.total > 0 && cairo_aliased_ms > 0) {
    std::printf("chrome-like frame: quenna %.2f ms, cairo (aliased shapes) %.2f ms, ratio %.3f\n", q.total,
                cairo_aliased_ms, q.total / cairo_aliased_ms);
  }
}

// Frames of ours only, for profilers: KESTRIN_BENCH_FRAMES frames after the warm-up.
int run_frames(const char* count) {
  const long frames = std::strtol(count, nullptr, 10);
  if (frames <= 0) {
    std::fprintf(stderr, "KESTRIN_BENCH_FRAMES must be a positive number of frames\n");
    return 2;
  }
  Quenna& q = quenna();
  QuennaMeter meter;
  for (long i = 0; i < frames; ++i) meter.frame(q);
  quenna_ms = meter.figures();
  print_figures();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* frames = std::getenv("KESTRIN_BENCH_FRAMES")) return run_frames(frames);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_figures();
  return 0;
}
