#pragma once

// Absolutely positioned children, shared by the block, flex and grid algorithms: each positions
// such a child against a containing rectangle with its insets (CSS 2 §10.3.7, §10.6.4), falling
// back to a static position that the algorithm supplies.

#include <cstdint>

#include "tavrin/alignment.h"
#include "tavrin/layout.h"
#include "tavrin/tree.h"

namespace tavrin {

struct AbsoluteContainingBlock {
  Point<float> offset;  // from the parent's border-box origin
  Size<float> size;
};

// Where the child goes in an axis whose insets are both auto: its margin box aligned in an area
// (for block layout a zero-sized area at the point the child would have had in flow; for flex and
// grid the content box, aligned as a sole item would be).
struct StaticPosition {
  Point<float> start;
  Size<float> area;
  PhysicalAlign align_x = PhysicalAlign::Start;
  PhysicalAlign align_y = PhysicalAlign::Start;
};

// Lays the child out and stores its layout. Returns the far corner of the child's box (its
// contribution to the parent's scrollable overflow).
Point<float> layout_absolute_child(LayoutTree& tree, NodeId child, std::uint32_t order,
                                   const AbsoluteContainingBlock& containing_block,
                                   const StaticPosition& static_position);

// The far corner of a child's box as it counts towards the parent's scrollable overflow: a child
// that does not clip contributes its own overflow too.
[[nodiscard]] Point<float> overflow_contribution(const Style& style, Point<float> location, Size<float> size,
                                                 Size<float> content_size);

}  // namespace tavrin
