#pragma once

// List item markers: a bullet symbol, an ordinal followed by ". ", or the string of
// list-style-type. Outside markers are laid out as a text layout of their own that the painter
// draws beside the item; inside markers start the item's inline content.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brastel_dom/node/element.h"
#include "pelvar/font_attributes.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class BaseDocument;
}

namespace brastel_dom::layout::list {

using brastel_traits::NodeId;

// The marker of one node for the zero-based list counter `counter`; none when the node is no list
// item (no computed style, a display without list-item, an ol or ul) or its list-style-type is none.
[[nodiscard]] std::optional<node::ListItemLayout> node_list_item_child(document::BaseDocument& doc, NodeId id,
                                                                       std::uint64_t counter);

// Numbers the children of a list container (in reverse order when `reversed`) and stores or clears
// their markers; list items directly inside list items continue the numbering. `counter` is the
// ordinal of the next item and is advanced past every item given a marker.
void collect_list_item_children(document::BaseDocument& doc, std::uint64_t& counter, bool reversed, NodeId id);

// The bijective base-26 numeral of a zero-based counter in lower-case letters: a, b, .., z, aa, ab.
[[nodiscard]] std::string alphabetic_ordinal(std::uint64_t counter);

// The text a marker puts at the start of inline content: a character marker and a space, or the
// marker's text.
[[nodiscard]] std::string inside_marker_text(const node::Marker& marker);

// The font families symbol markers are drawn in: the embedded "Bullet" font first.
[[nodiscard]] std::vector<pelvar::QueryFamily> bullet_font_stack();

}  // namespace brastel_dom::layout::list
