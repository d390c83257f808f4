/*
 * Computes where a node's border box lands on screen and tints its content, padding, border and
 * margin areas. The position is summed up the chain of layout parents, then shifted by the
 * viewport scroll and scaled. The three bands go through the cut-out routine, and every rectangle
 * ends in one fill helper. An id with no node, for the target or a layout parent, is fatal.
 */
#include "brastel_paint/debug_overlay/debug_overlay.h"

#include "kestrin_common/fatal.h"

namespace brastel_paint::debug_overlay {

namespace {

void fill_at(Scene& scene, const types::Color& color, double x, double y, double width, double height) {
  scene.fill(types::Fill::NonZero, geom::Affine::translate({x, y}), color, std::nullopt,
             geom::Rect{0, 0, width, height});
}

}  // namespace

// The four corners come first, then the left, right, top and bottom strips between them. With w =
// 100 and l = r = 10 the top strip starts at x + 10 and is 80 wide. The pieces stay disjoint as
// long as no inset is negative and opposite insets fit within the size; an overlap would show
// darker with a translucent colour.
void draw_cutout_rect(Scene& scene, const Insets& in, const types::Color& color, double x, double y, double w,
                      double h) {
  const double l = in.left;
  const double r = in.right;
  const double t = in.top;
  const double b = in.bottom;
  fill_at(scene, color, x, y, l, t);
  fill_at(scene, color, x, y + h - b, l, b);
  fill_at(scene, color, x + w - r, y, r, t);
  fill_at(scene, color, x + w - r, y + h - b, r, b);
  fill_at(scene, color, x, y + t, l, h - t - b);
  fill_at(scene, color, x + w - r, y + t, r, h - t - b);
  fill_at(scene, color, x + l, y, w - l - r, t);
  fill_at(scene, color, x + l, y + h - b, w - l - r, b);
}

void render_debug_overlay(Scene& scene, const brastel_dom::document::BaseDocument& document, brastel_traits::NodeId id,
                          double s, double x, double y) {
  const brastel_dom::node::Node* node = document.get_node(id);
  if (node == nullptr) kestrin_common::fatal("invalid key");
  const brastel_dom::layout::Layout& layout = node->final_layout();
  double qx = layout.location.x;
  double qy = layout.location.y;
  for (std::optional<brastel_traits::NodeId> up = node->layout_parent; up;) {
    const brastel_dom::node::Node* ancestor = document.get_node(*up);
    if (ancestor == nullptr) kestrin_common::fatal("invalid key");
    // An ancestor's scroll offset moves its contents, so it is subtracted here, while the node's
    // own scroll is not. A node at 10 in a parent at 100 scrolled by 30 ends at 80.
    qx += ancestor->final_layout().location.x - ancestor->scroll_offset().x;
    qy += ancestor->final_layout().location.y - ancestor->scroll_offset().y;
    up = ancestor->layout_parent;
  }
  // The offsets x and y are added before scaling, so they are in unscaled units: (80 - 20 + 5) * 2
  // = 130.
  const double ox = (qx - document.viewport_scroll.first + x) * s;
  const double oy = (qy - document.viewport_scroll.second + y) * s;
  const double w = layout.size.width * s;
  const double h = layout.size.height * s;
  const auto& border = layout.border;
  const auto& padding = layout.padding;
  const auto& margin = layout.margin;
  fill_at(scene, types::Color::rgba8(66, 144, 245, 128), ox + (border.left + padding.left) * s,
          oy + (border.top + padding.top) * s, w - (border.left + padding.left + border.right + padding.right) * s,
          h - (border.top + padding.top + border.bottom + padding.bottom) * s);
  // The braces follow this namespace's Insets order of left, right, top, bottom, which differs
  // from the struct of the same name in css_box.
  draw_cutout_rect(scene, {padding.left * s, padding.right * s, padding.top * s, padding.bottom * s},
                   types::Color::rgba8(81, 144, 66, 128), ox + border.left * s, oy + border.top * s,
                   w - (border.left + border.right) * s, h - (border.top + border.bottom) * s);
  draw_cutout_rect(scene, {border.left * s, border.right * s, border.top * s, border.bottom * s},
                   types::Color::rgba8(245, 66, 66, 128), ox, oy, w, h);
  // Margins lie outside the border box, so the rectangle grows by them and the band's inner edge
  // is the border box.
  draw_cutout_rect(scene, {margin.left * s, margin.right * s, margin.top * s, margin.bottom * s},
                   types::Color::rgba8(249, 204, 157, 128), ox - margin.left * s, oy - margin.top * s,
                   w + (margin.left + margin.right) * s, h + (margin.top + margin.bottom) * s);
}

}  // namespace brastel_paint::debug_overlay
