#pragma once

// The drawing steps of one element, in the order the document painter runs them. Every shape is
// in the element's local device-pixel space (border box at the origin) and drawn in the element
// transform unless a step says otherwise.

#include "brastel_dom/layout/table.h"
#include "brastel_paint/render/render.h"

namespace brastel_paint::render {

// Outside the element's opacity layer.
void draw_outline(const ElementCx& cx, Scene& scene);
void draw_outset_box_shadow(const ElementCx& cx, Scene& scene);

// Inside it.
void draw_background(const ElementCx& cx, Scene& scene);
void draw_inset_box_shadow(const ElementCx& cx, Scene& scene);
void draw_table_row_backgrounds(const ElementCx& cx, Scene& scene);
void draw_table_borders(const ElementCx& cx, Scene& scene);
void draw_border(const ElementCx& cx, Scene& scene);

// Inside the element's clip, after its scroll offset.
void draw_image(const ElementCx& cx, Scene& scene);
void draw_svg(const ElementCx& cx, Scene& scene);
void draw_canvas(const ElementCx& cx, Scene& scene);
void draw_sub_document(const ElementCx& cx, Scene& scene);
void draw_input(const ElementCx& cx, Scene& scene);
// (content offset x, y): border plus padding on the left and top, CSS pixels.
void draw_text_input_text(const ElementCx& cx, Scene& scene, double content_x, double content_y);
void draw_inline_layout(const ElementCx& cx, Scene& scene, double content_x, double content_y);
void draw_marker(const ElementCx& cx, Scene& scene, double content_x, double content_y);

// The visible border of a side: its colour and width in CSS pixels, when its style is neither
// hidden nor none, its width positive and its colour not fully transparent.
struct VisibleBorder {
  types::Color color;
  double width = 0;
};
[[nodiscard]] std::optional<VisibleBorder> visible_border(::cressa::Keyword style, const types::Color& color,
                                                          double width);

}  // namespace brastel_paint::render
