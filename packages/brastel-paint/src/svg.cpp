/*
 * Passes SVG sizing and drawing on to the SVG renderer; the overloads for the document's own tree
 * type unwrap it and reuse the plain ones.
 */
#include "brastel_paint/svg.h"

#include "ambrel_svg/render.h"
#include "brastel_dom/net/svg_parse.h"

namespace brastel_paint::svg {

SvgSize tree_size(const svg_tree::Tree& tree) { return {tree.size().width, tree.size().height}; }

void render_svg_tree_with(Scene& scene, const svg_tree::Tree& tree, const geom::Affine& transform) {
  // The scene goes in directly because it meets the renderer's scene interface itself.
  ambrel_svg::render_svg_tree_with(scene, tree, transform);
}

SvgSize tree_size(const brastel_dom::net::SvgTree& tree) { return tree_size(tree.tree); }

void render_svg_tree_with(Scene& scene, const brastel_dom::net::SvgTree& tree, const geom::Affine& transform) {
  render_svg_tree_with(scene, tree.tree, transform);
}

}  // namespace brastel_paint::svg
