#include "brastel_paint/svg.h"

namespace brastel_paint::svg {

SvgSize tree_size(const brastel_dom::net::SvgTree& /*tree*/) { return {}; }

void render_svg_tree_with(Scene& /*scene*/, const brastel_dom::net::SvgTree& /*tree*/,
                          const geom::Affine& /*transform*/) {}

}  // namespace brastel_paint::svg
