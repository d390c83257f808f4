#pragma once

// Shapes of the scene into the vector context's path commands (every path starts with begin_path).
// Rounded rectangles and circles are flattened into cubic arcs at a tolerance of 0.25.

#include "ambrel/affine.h"
#include "ambrel/bez_path.h"
#include "ambrel/circle.h"
#include "ambrel/line.h"
#include "ambrel/rect.h"
#include "ambrel/rounded_rect.h"
#include "quenna/context.h"

namespace ambrel_quennor::convert {

inline constexpr double SHAPE_TOLERANCE = 0.25;

void build_quenna_path(quenna::context::Context& context, const ambrel::geom::Rect& rect);
void build_quenna_path(quenna::context::Context& context, const ambrel::geom::Line& line);
void build_quenna_path(quenna::context::Context& context, const ambrel::geom::BezPath& path);
void build_quenna_path(quenna::context::Context& context, const ambrel::geom::RoundedRect& rect);
void build_quenna_path(quenna::context::Context& context, const ambrel::geom::Circle& circle);

// The affine transform in 32-bit floats.
[[nodiscard]] quenna::math::Transform to_quenna(const ambrel::geom::Affine& transform);

}  // namespace ambrel_quennor::convert
