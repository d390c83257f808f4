/*
 * Transforms a path in place and computes its tight bounds. The bounds come from one walk over the
 * elements that tracks the current point and the sub-path's start, since an element stores only
 * its own points. End points go straight into the box; for curves, each axis is then solved on its
 * own for places where the derivative is zero, and the box grows to the values there.
 */
#include "ambrel/bez_path.h"

#include <cmath>
#include <optional>

#include "ambrel/affine.h"

namespace ambrel::geom {

namespace {

// Grows the bounds by the extreme points of one axis of a quadratic (p0, p1, p2).
template <class Grow>
void quad_extrema(double p0, double p1, double p2, Grow&& grow) {
  const double denominator = p0 - 2.0 * p1 + p2;
  if (denominator == 0.0) return;
  // The derivative is zero at this t. For 0, 10, 0 the denominator is -20, so t = 0.5 and the
  // value is 5, half the control point's height.
  const double t = (p0 - p1) / denominator;
  if (t > 0.0 && t < 1.0) {
    const double mt = 1.0 - t;
    grow(mt * mt * p0 + 2.0 * mt * t * p1 + t * t * p2);
  }
}

// The same for a cubic (p0, p1, p2, p3): the roots of its derivative inside (0, 1).
template <class Grow>
void cubic_extrema(double p0, double p1, double p2, double p3, Grow&& grow) {
  // A third of the derivative, written as a·t² + b·t + c.
  const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3;
  const double b = 2.0 * (p0 - 2.0 * p1 + p2);
  const double c = p1 - p0;
  const auto value = [&](double t) {
    const double mt = 1.0 - t;
    return mt * mt * mt * p0 + 3.0 * mt * mt * t * p1 + 3.0 * mt * t * t * p2 + t * t * t * p3;
  };
  const auto try_root = [&](double t) {
    if (t > 0.0 && t < 1.0) grow(value(t));
  };
  // With a near zero the quadratic formula would divide by almost nothing, so the derivative is
  // solved as the line b·t + c.
  if (std::abs(a) < 1e-12) {
    if (b != 0.0) try_root(-c / b);
    return;
  }
  const double discriminant = b * b - 4.0 * a * c;
  // No real root means this axis runs one way throughout, so the end points already bound it.
  if (discriminant < 0.0) return;
  const double root = std::sqrt(discriminant);
  try_root((-b + root) / (2.0 * a));
  try_root((-b - root) / (2.0 * a));
}

}  // namespace

void BezPath::apply_affine(const Affine& transform) {
  for (PathEl& el : elements_) {
    el.p0 = transform * el.p0;
    el.p1 = transform * el.p1;
    el.p2 = transform * el.p2;
  }
}

Rect BezPath::bounding_box() const {
  std::optional<Rect> bounds;
  const auto add = [&](Point p) { bounds = bounds ? bounds->union_point(p) : Rect::from_points(p, p); };
  // Dereferences the optional, so a point must have been added first; the curve cases below do
  // that before they look for extrema.
  const auto grow_x = [&](double x) { bounds->x0 = std::min(bounds->x0, x), bounds->x1 = std::max(bounds->x1, x); };
  const auto grow_y = [&](double y) { bounds->y0 = std::min(bounds->y0, y), bounds->y1 = std::max(bounds->y1, y); };
  Point current;
  Point start;
  for (const PathEl& el : elements_) {
    switch (el.kind) {
      case PathEl::Kind::MoveTo:
        start = current = el.p0;
        add(current);
        break;
      case PathEl::Kind::LineTo:
        current = el.p0;
        add(current);
        break;
      case PathEl::Kind::QuadTo:
        add(current);
        add(el.p1);
        quad_extrema(current.x, el.p0.x, el.p1.x, grow_x);
        quad_extrema(current.y, el.p0.y, el.p1.y, grow_y);
        current = el.p1;
        break;
      case PathEl::Kind::CurveTo:
        add(current);
        add(el.p2);
        cubic_extrema(current.x, el.p0.x, el.p1.x, el.p2.x, grow_x);
        cubic_extrema(current.y, el.p0.y, el.p1.y, el.p2.y, grow_y);
        current = el.p2;
        break;
      case PathEl::Kind::ClosePath:
        // An element after a close without its own move-to continues from the sub-path's start.
        current = start;
        break;
    }
  }
  return bounds.value_or(Rect{});
}

}  // namespace ambrel::geom
