#pragma once

// The element state of form controls that layout-tree construction asks for: the text editors of
// text inputs and text areas, and the value of range inputs.

#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class BaseDocument;
}
namespace brastel_dom::node {
class NodeStore;
}

namespace brastel_dom::layout::construct {

// Gives a text input or text area its editing state on first construction (the text from the
// `value` attribute) and restyles it on every later one: scale, the element's text style and the
// placeholder editor. The user's text and undo history survive rebuilds.
void create_text_editor(document::BaseDocument& doc, brastel_traits::NodeId id, bool is_multiline);

// Gives a range input its value on first construction: `value` clamped into [min, max] (defaults 0,
// 100 and their middle); later constructions keep the user's value.
void create_range_input(node::NodeStore& nodes, brastel_traits::NodeId id);

}  // namespace brastel_dom::layout::construct
