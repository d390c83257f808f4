#pragma once

// The text layout of an inline formatting root: the text of its inline content with one style span
// per inline element, its atomic and out-of-flow boxes at their text positions, white-space and
// text-transform handling, line breaks for br and an inside list marker first.

#include "brastel_dom/text/text_engine.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::node {
class NodeStore;
}

namespace brastel_dom::layout::construct {

// Fills `layout` from the inline content of `root` at `scale` (device pixels per CSS pixel). The
// caller holds the font context's lock. Every node visited gets its inline parent as layout parent.
void build_inline_layout_into(node::NodeStore& nodes, text::LayoutContext& layout_ctx, text::FontContext& fonts,
                              text::TextLayout& layout, brastel_traits::NodeId root, float scale);

}  // namespace brastel_dom::layout::construct
