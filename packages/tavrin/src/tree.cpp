/*
 * Default implementations of the optional hooks do nothing, so a tree overrides only those it
 * needs.
 */
#include "tavrin/tree.h"

namespace tavrin {

void LayoutTree::set_detailed_grid_info(NodeId, DetailedGridInfo&&) {}

void RoundTree::set_content_rounding_offset(NodeId, Point<float>) {}

}  // namespace tavrin
