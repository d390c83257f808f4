#include "brastel_paint/svg.h"

#include "ambrel_svg/render.h"

namespace brastel_paint::svg {

SvgSize tree_size(const svg_tree::Tree& tree) { return {tree.size().width, tree.size().height}; }

void render_svg_tree_with(Scene& scene, const svg_tree::Tree& tree, const geom::Affine& transform) {
  ambrel_svg::render_svg_tree_with(scene, tree, transform);
}

// The document's parsed SVG documents are not render trees yet.
SvgSize tree_size(const brastel_dom::net::SvgTree& /*tree*/) { return {}; }

void render_svg_tree_with(Scene& /*scene*/, const brastel_dom::net::SvgTree& /*tree*/,
                          const geom::Affine& /*transform*/) {}

}  // namespace brastel_paint::svg
