#include "tavrin/tree.h"

namespace tavrin {

void LayoutTree::set_detailed_grid_info(NodeId, DetailedGridInfo&&) {}

}  // namespace tavrin
