#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "brastel_dom/layout/hoisted_paint_children.h"
#include "brastel_dom/layout/layout_engine.h"
#include "brastel_dom/util/borrow_cell.h"
#include "brastel_traits/node_id.h"
#include "cressa/computed_style.h"

namespace brastel_dom::node {

using brastel_traits::NodeId;
using NodeIdList = std::optional<std::vector<NodeId>>;

struct ScrollOffset {
  double x = 0.0;
  double y = 0.0;
};

// The records of a node that only boxes of the layout tree need: what the style flush, the box
// layout and the paint order write. Most nodes of a document (text, comments, inline elements
// inside an inline formatting context, nodes never laid out) never have one, so it lives out of
// line: a node allocates it when one of the records is first written and frees it with itself.
struct LayoutData {
  // Filled from the computed style by the style flush; starts as the engine's default style.
  layout::LayoutStyle layout_style;
  // The computed style `layout_style` was last filled from.
  std::shared_ptr<const ::cressa::ComputedStyle> flushed_style;
  // One final entry and nine measure entries, all empty at creation.
  layout::LayoutCache layout_cache;
  // Before and after pixel rounding.
  layout::Layout unrounded_layout;
  layout::Layout final_layout;
  // How far the content box lay from its rounded place, CSS px (within half a pixel each way):
  // boxes snap to pixels, while the text inside is drawn where layout put it, as browsers draw it.
  layout::Point content_rounding_offset;
  // Scroll position of the node's content, CSS px.
  ScrollOffset scroll_offset;
  // Children in paint order.
  util::BorrowCell<NodeIdList> paint_children;
  // Positioned descendants painted by this node (stacking-context roots only).
  std::unique_ptr<layout::HoistedPaintChildren> hoisted_paint_children;
};

}  // namespace brastel_dom::node
