/*
 * Reduces each kind of gradient to the same paint: a box with a centring transform, half extents,
 * corner radius and feather, the last kept at 1 or more.
 */
#include "quenna/paint.h"

#include <algorithm>
#include <cmath>

namespace quenna::context {

namespace {

// A line gradient is a box 200000 wide along the gradient's normal, feathered over its length.
constexpr float large = 1e5f;

// The box's far edge crosses the line halfway: from (0, 0) to (10, 0) the centre is at x = -100000
// and the half extent 100005, so the edge is at x = 5.
Paint linear(const LinearGradient& g) {
  float dx = g.end.x - g.start.x;
  float dy = g.end.y - g.start.y;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len > 1e-4f) {
    dx /= len;
    dy /= len;
  } else {
    // Nearly coincident points give no usable direction, so down is chosen instead of dividing by
    // almost zero.
    dx = 0;
    dy = 1;
  }
  Paint paint;
  paint.xform = {{dy, -dx, dx, dy, g.start.x - dx * large, g.start.y - dy * large}};
  paint.extent = {large, large + len * 0.5f};
  paint.radius = 0;
  paint.feather = std::max(len, 1.0f);
  paint.inner_color = g.inner_color;
  paint.outer_color = g.outer_color;
  return paint;
}

// A corner radius equal to the half extent makes the square a circle: radii 10 and 30 give radius
// 20, feather 20.
Paint radial(const RadialGradient& g) {
  const float r = (g.inner_radius + g.outer_radius) * 0.5f;
  Paint paint;
  paint.xform = math::Transform::translate(g.center.x, g.center.y);
  paint.extent = {r, r};
  paint.radius = r;
  paint.feather = std::max(g.outer_radius - g.inner_radius, 1.0f);
  paint.inner_color = g.inner_color;
  paint.outer_color = g.outer_color;
  return paint;
}

Paint box(const BoxGradient& g) {
  Paint paint;
  paint.xform = math::Transform::translate(g.x + g.width * 0.5f, g.y + g.height * 0.5f);
  paint.extent = {g.width * 0.5f, g.height * 0.5f};
  paint.radius = g.radius;
  paint.feather = std::max(g.feather, 1.0f);
  paint.inner_color = g.inner_color;
  paint.outer_color = g.outer_color;
  return paint;
}

}  // namespace

Paint to_paint(const Gradient& gradient) {
  struct Visitor {
    Paint operator()(const LinearGradient& g) const { return linear(g); }
    Paint operator()(const RadialGradient& g) const { return radial(g); }
    Paint operator()(const BoxGradient& g) const { return box(g); }
  };
  return std::visit(Visitor{}, gradient);
}

}  // namespace quenna::context
