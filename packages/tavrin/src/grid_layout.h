#pragma once

// CSS Grid Layout: placement with auto-flow (row, column, dense), spans, negative and named lines,
// named areas and implicit tracks; track sizing with fr, minmax(), fit-content(), auto-fill and
// auto-fit; gaps; content and self alignment; absolutely positioned children. After a full layout
// the container's detailed track information goes to the tree.

#include "tavrin/layout.h"
#include "tavrin/tree.h"

namespace tavrin {

[[nodiscard]] LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

}  // namespace tavrin
