/*
 * Brings the document's layout up to date for the current time and paints it through the view's
 * renderer, timing both steps. The document stays under one guard throughout, so the picture
 * painted is the layout just resolved.
 */
#include <cstdio>
#include <cstdlib>

#include "brastel_paint/render/render.h"
#include "brastel_shell_tarnel/view.h"

namespace brastel_shell_tarnel::view {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds plus nanoseconds, as milliseconds.
double milliseconds(Clock::duration d) {
  // Split so that the fraction is converted on its own: 2.5 s is 2 s and 500000000 ns, giving
  // 2500.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(d - seconds);
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanoseconds.count()) / 1e9) * 1000.0;
}

}  // namespace

void BrastelView::draw_with_ctx_at(tarnel::graphics::RenderingBackend& backend, std::uint32_t x, std::uint32_t y) {
  const auto t0 = environment_.now();
  // Looked up on each draw; an empty value counts as set.
  const bool log = std::getenv("KESTRIN_BRASTEL_DRAW_LOG") != nullptr;
  const auto since_start = t0 - start_time_;
  // The document's time in seconds since the view was made, never below zero even if the clock
  // reads earlier than the start.
  const double time = since_start.count() > 0 ? milliseconds(since_start) / 1000.0 : 0.0;

  double resolve_ms = 0.0;
  double render_ms = 0.0;
  std::uint32_t viewport_width = 0;
  std::uint32_t viewport_height = 0;
  double scale = 1.0;
  {
    const auto guard = doc_->inner_mut();
    const auto t1 = environment_.now();
    guard->resolve(time);
    resolve_ms = milliseconds(environment_.now() - t1);
    viewport_width = guard->viewport.width;
    viewport_height = guard->viewport.height;
    // Screen scale times document zoom: 2 and 1.5 give 3 physical pixels per CSS pixel.
    scale = static_cast<double>(guard->viewport.scale * guard->viewport.zoom);
    const auto t2 = environment_.now();
    renderer_->render_with_ctx(backend, [&](ambrel_quennor::paint_scene::QuennorScenePainter& scene) {
      brastel_paint::render::BrastelDomPainter painter(*guard, viewport_width, viewport_height, scale,
                                                       static_cast<double>(x), static_cast<double>(y));
      painter.paint_scene(scene);
    });
    render_ms = milliseconds(environment_.now() - t2);
  }
  // Printed after the guard is released.
  if (log) {
    std::fprintf(stderr, "[brastel-draw] resolve=%.2fms render=%.2fms total=%.2fms size=%ux%u scale=%.2f\n", resolve_ms,
                 render_ms, milliseconds(environment_.now() - t0), viewport_width, viewport_height, scale);
  }
}

}  // namespace brastel_shell_tarnel::view
