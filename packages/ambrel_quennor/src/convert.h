#pragma once

// Shapes of the scene into the vector context's path commands (every path starts with begin_path).
// Rounded rectangles and circles are flattened into cubic arcs at a tolerance of 0.25.

#include "ambrel/affine.h"
#include "ambrel/path_el.h"
#include "ambrel/shape.h"
#include "quenna/context.h"

namespace ambrel_quennor::convert {

inline constexpr double SHAPE_TOLERANCE = 0.25;

// Appends one element to the context's path; a quadratic becomes the cubic of the same curve.
void append_element(quenna::context::Context& context, const ambrel::geom::PathEl& el);

// Replaces the context's path by the shape's elements (rectangles, lines, Bézier paths, rounded
// rectangles, circles, or any other shape of the scene interface).
template <ambrel::geom::PathSource S>
void build_quenna_path(quenna::context::Context& context, const S& shape) {
  context.begin_path();
  shape.for_each_path_element(SHAPE_TOLERANCE, [&](const ambrel::geom::PathEl& el) { append_element(context, el); });
}

// The affine transform in 32-bit floats.
[[nodiscard]] quenna::math::Transform to_quenna(const ambrel::geom::Affine& transform);

}  // namespace ambrel_quennor::convert
