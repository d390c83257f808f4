#pragma once

// Glyph runs of the text-layout engine drawn into the scene: a whole layout in one colour, or the
// lines of an inline formatting context in the colours of their nodes with their underlines and
// line-throughs. Layout coordinates are device pixels (text is laid out at the device scale).

#include <span>

#include "brastel_dom/document/document.h"
#include "brastel_paint/scene.h"
#include "pelvar/layout.h"

namespace brastel_paint::text {

// Every glyph run of the layout in `color`, without decorations.
void paint_text_layout(Scene& scene, const pelvar::Layout& layout, const geom::Affine& transform,
                       const types::Color& color);

// The lines' glyph runs, each in the `color` of the node its brush names, with the underline and
// line-through that node's `text-decoration-line` asks for.
void stroke_text(Scene& scene, std::span<const pelvar::Line> lines, const brastel_dom::document::BaseDocument& document,
                 const geom::Affine& transform);

}  // namespace brastel_paint::text
