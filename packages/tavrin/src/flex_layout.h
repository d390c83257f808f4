#pragma once

// The flex layout algorithm of CSS Flexible Box Layout §9: flex base sizes, lines and wrapping,
// flexible lengths with freezing, cross sizing, alignment and justification, gaps, auto margins,
// baselines and absolutely positioned children.

#include "tavrin/layout.h"
#include "tavrin/tree.h"

namespace tavrin {

[[nodiscard]] LayoutOutput compute_flexbox_layout(LayoutTree& tree, NodeId node, const LayoutInput& input);

}  // namespace tavrin
