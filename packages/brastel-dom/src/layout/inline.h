#pragma once

// Inline layout: an inline formatting root's text layout is measured, broken into lines at the
// available width and aligned; its atomic inline boxes are laid out through the layout dispatch
// and placed where the lines put them. The lines stay in the root's text layout for painting.

#include <optional>
#include <vector>

#include "brastel_traits/node_id.h"
#include "tavrin/geometry.h"
#include "tavrin/layout.h"

namespace brastel_dom::document {
class BaseDocument;
}
namespace brastel_dom::node {
struct ElementData;
class Node;
}

namespace brastel_dom::layout {

// Lays out an inline formatting root (a node marked IS_INLINE_ROOT): the size styles first, then
// the lines.
[[nodiscard]] tavrin::LayoutOutput compute_inline_layout(document::BaseDocument& doc, brastel_traits::NodeId root,
                                                         const tavrin::LayoutInput& input);

// Buttons, and the input types drawn as buttons, centre their content in the block axis when they
// are taller than it (as browsers lay buttons out); content taller than the box starts at its top.
[[nodiscard]] bool centres_content_vertically(const node::ElementData& element);

// The distance from a laid-out box's top border edge to the baseline it lines up with when it sits
// in a line (CSS 2, 10.8.1): the baseline of its last line box; none when it has none, or when it
// is a scroll container, which then sits on its bottom margin edge.
[[nodiscard]] std::optional<float> inline_block_baseline(const document::BaseDocument& doc, brastel_traits::NodeId id);

// The boxes of an inline element's text on each line of its inline root, in the root's content-box
// coordinates (CSS pixels): one per line the element has text on, spanning its runs horizontally and
// its font's content area vertically.
struct InlineFragment {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};
[[nodiscard]] std::vector<InlineFragment> inline_fragments(const document::BaseDocument& doc,
                                                           brastel_traits::NodeId root, brastel_traits::NodeId element);

}  // namespace brastel_dom::layout
