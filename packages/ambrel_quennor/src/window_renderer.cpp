/*
 * Sets up the GPU renderer and the vector context as a pair, then brackets each frame drawn with
 * them. A frame runs from begin_frame through the caller's draw callback to end_frame, and the
 * adapter returned by the first is what the painter draws through. Both calls need init_quenna to
 * have run, which the factories do before handing the object out. The choice made in set_target
 * carries into later frames through kept_, which decides how a frame is opened.
 */
#include "ambrel_quennor/window_renderer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kestrin_common/fatal.h"

namespace ambrel_quennor::window_renderer {

namespace {

// Whole seconds and the remainder are converted apart, then joined: 1,500,000,000 ns gives 1 s and
// 0.5 s, so 1500.0.
double milliseconds(paint_scene::Duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanoseconds = d - seconds;
  return (double(seconds.count()) + double(nanoseconds.count()) / 1e9) * 1000.0;
}

}  // namespace

QuennorWindowRenderer QuennorWindowRenderer::new_active_shared(tarnel::graphics::RenderingBackend& backend,
                                                               std::uint32_t width, std::uint32_t height) {
  return new_active_shared(backend, width, height, quennor::nvgimpl::window_metrics());
}

QuennorWindowRenderer QuennorWindowRenderer::new_active_shared(tarnel::graphics::RenderingBackend& backend,
                                                               std::uint32_t width, std::uint32_t height,
                                                               quennor::nvgimpl::WindowMetrics metrics) {
  QuennorWindowRenderer renderer(std::move(metrics));
  renderer.init_quenna(backend, width, height);
  return renderer;
}

// Left to themselves, members are destroyed in reverse order of declaration, caches first and the
// GPU renderer last; the explicit resets turn that round.
QuennorWindowRenderer::~QuennorWindowRenderer() {
  // The GPU renderer goes first, then the context, then the caches.
  gpu_renderer_.reset();
  context_.reset();
}

void QuennorWindowRenderer::init_quenna(tarnel::graphics::RenderingBackend& backend, std::uint32_t /*width*/,
                                        std::uint32_t /*height*/) {
  auto gpu = quennor::nvgimpl::Renderer::create(backend, metrics_);
  if (!gpu) kestrin_common::fatal("Failed to create quennor renderer: " + quenna::errors::to_string(gpu.error()));
  quennor::nvgimpl::RendererCtx adapter(*gpu, backend);
  auto context = quenna::context::Context::create(adapter);
  if (!context) {
    kestrin_common::fatal("Failed to create quenna context: " + quenna::errors::to_string(context.error()));
  }
  // The old pair is dropped only once both replacements exist.
  gpu_renderer_.reset();
  context_.reset();
  gpu_renderer_.emplace(std::move(*gpu));
  context_.emplace(std::move(*context));
  active_ = true;
}

// Only the variable's presence counts, so an empty value also turns the log on. It is read anew
// for each frame.
bool QuennorWindowRenderer::draw_log_enabled() { return std::getenv("KESTRIN_BRASTEL_DRAW_LOG") != nullptr; }

quennor::nvgimpl::RendererCtx QuennorWindowRenderer::begin_frame(tarnel::graphics::RenderingBackend& backend) {
  if (!gpu_renderer_) kestrin_common::fatal("render_with_ctx called without renderer");
  if (!context_) kestrin_common::fatal("render_with_ctx called without quenna context");
  quennor::nvgimpl::RendererCtx adapter(*gpu_renderer_, backend);
  if (kept_) gpu_renderer_->begin_kept_frame();
  (void)context_->begin_frame(adapter, std::nullopt);
  // Documents are drawn without the context's antialiasing fringe.
  context_->shape_antialias(false);
  shadow_textures_.next_frame();
  ramp_textures_.next_frame();
  return adapter;
}

void QuennorWindowRenderer::end_frame(tarnel::graphics::RenderingBackend& backend,
                                      const paint_scene::QuennorScenePainter& painter) {
  // Printed before the flush, so the times cover the painter's calls and not the flush below.
  if (painter.log) {
    std::fprintf(stderr,
                 "[quenna-paint] fills=%u fill=%.2fms strokes=%u stroke=%.2fms glyph_runs=%u glyphs=%u glyph=%.2fms\n",
                 painter.fills, milliseconds(painter.fill_time), painter.strokes, milliseconds(painter.stroke_time),
                 painter.glyph_runs, painter.glyphs, milliseconds(painter.glyph_time));
  }
  // A kept frame ends here and skips the plain flush; an ordinary frame leaves kept_frame_ at its
  // previous value.
  if (gpu_renderer_->keeping()) {
    kept_frame_ = gpu_renderer_->end_kept_frame(backend);
    return;
  }
  quennor::nvgimpl::RendererCtx adapter(*gpu_renderer_, backend);
  (void)adapter.flush();
}

// Before initialisation the call is dropped, not remembered. Asking for kept without a pass gives
// an ordinary window target.
void QuennorWindowRenderer::set_target(std::optional<tarnel::graphics::RenderPassId> pass, bool kept) {
  if (!gpu_renderer_) return;
  gpu_renderer_->forget_kept_frame();
  kept_ = kept && pass.has_value();
  gpu_renderer_->set_target(pass);
}

}  // namespace ambrel_quennor::window_renderer
