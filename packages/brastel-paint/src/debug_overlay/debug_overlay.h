#pragma once

// A box-model inspection aid: the content, padding, border and margin boxes of one node drawn as
// translucent bands over the page, as browser developer tools show them.

#include "brastel_dom/document/document.h"
#include "brastel_paint/scene.h"

namespace brastel_paint::debug_overlay {

struct Insets {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
};

// The overlay of node `id` for a painter of scale `scale` drawing the document's origin at (x, y).
void render_debug_overlay(Scene& scene, const brastel_dom::document::BaseDocument& document, brastel_traits::NodeId id,
                          double scale, double x, double y);

// The band of insets inside the rectangle (x, y, width, height) as eight fills that do not overlap.
void draw_cutout_rect(Scene& scene, const Insets& insets, const types::Color& color, double x, double y, double width,
                      double height);

}  // namespace brastel_paint::debug_overlay
