#pragma once

// Where the painter hands SVG documents (images, backgrounds, inline svg) to the SVG renderer.

#include "ambrel/affine.h"
#include "brastel_dom/node/element.h"
#include "brastel_paint/scene.h"
#include "svg_tree/tree.h"

namespace brastel_paint::svg {

struct SvgSize {
  double width = 0;
  double height = 0;
};

// The tree's own size in CSS pixels.
[[nodiscard]] SvgSize tree_size(const svg_tree::Tree& tree);
[[nodiscard]] SvgSize tree_size(const brastel_dom::net::SvgTree& tree);

// Draws the tree's canvas under `transform` (canvas to scene device pixels); nodes the renderer
// cannot draw are marked with a translucent red box.
void render_svg_tree_with(Scene& scene, const svg_tree::Tree& tree, const geom::Affine& transform);
void render_svg_tree_with(Scene& scene, const brastel_dom::net::SvgTree& tree, const geom::Affine& transform);

}  // namespace brastel_paint::svg
