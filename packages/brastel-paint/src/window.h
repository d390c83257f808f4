#pragma once

// A document painted into a window: one frame of the window renderer with a document painter for
// the document's viewport (its size in device pixels and its scale times its zoom).

#include "ambrel_quennor/window_renderer.h"
#include "brastel_paint/render/render.h"

namespace brastel_paint {

// Paints `document` over the frame (nothing is cleared), its origin at (x, y) CSS pixels.
inline void render_document(ambrel_quennor::window_renderer::QuennorWindowRenderer& renderer,
                            tarnel::graphics::RenderingBackend& backend,
                            const brastel_dom::document::BaseDocument& document, double x = 0, double y = 0) {
  renderer.render_with_ctx(backend, [&](ambrel_quennor::paint_scene::QuennorScenePainter& scene) {
    render::BrastelDomPainter painter(document, document.viewport.width, document.viewport.height,
                                      document.viewport.device_pixel_ratio(), x, y);
    painter.paint_scene(scene);
  });
}

}  // namespace brastel_paint
