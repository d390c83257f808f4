#pragma once

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_traits/node_id.h"
#include "pelvar/style.h"

namespace brastel_dom::cressa_to_pelvar {

// The text style of a run of text in a node's computed style, brushed with the node's id. Lengths
// stay in CSS pixels (layouts multiply them by their scale); decorations are left to the painter.
[[nodiscard]] pelvar::TextStyle style(brastel_traits::NodeId node, const cressa::ComputedValues& style);

// The text style of a node without a computed style: 16 px sans-serif of weight 400, a line height
// of 1 times the font size, no spacing.
[[nodiscard]] pelvar::TextStyle default_style(brastel_traits::NodeId node);

// line-height in CSS pixels: normal is the first font's line spacing, which is only known once the
// text is shaped, and counts as 1.2 times the font size here.
[[nodiscard]] float line_height_px(const pelvar::TextStyle& style);

}  // namespace brastel_dom::cressa_to_pelvar
