#pragma once

// Block layout: the children stacked in normal flow (CSS 2 §9.4.1, §10.3.3, §10.6.3), with margin
// collapsing (§8.3.1) including through empty blocks, auto margins, absolutely positioned children
// and scroll containers.

#include "tavrin/layout.h"
#include "tavrin/tree.h"

namespace tavrin {

[[nodiscard]] LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

}  // namespace tavrin
