/*
 * Turns scene path elements and transforms from double precision into the vector context's float
 * commands, one element per call, so a quadratic depends on the point that the previous element
 * left in the context.
 */
#include "ambrel_quennor/convert.h"

namespace ambrel_quennor::convert {

using ambrel::geom::PathEl;
using quenna::context::Command;
using quenna::context::Context;

namespace {
quenna::math::Point point(ambrel::geom::Point p) { return {float(p.x), float(p.y)}; }
}  // namespace

// A quadratic's cubic has its controls two thirds of the way from each end point to the
// quadratic's control.
void append_element(Context& context, const PathEl& el) {
  switch (el.kind) {
    case PathEl::Kind::MoveTo: context.append_command(Command::move_to(point(el.p0))); break;
    case PathEl::Kind::LineTo: context.append_command(Command::line_to(point(el.p0))); break;
    case PathEl::Kind::CurveTo:
      context.append_command(Command::bezier_to(point(el.p0), point(el.p1), point(el.p2)));
      break;
    case PathEl::Kind::QuadTo: {
      // The element holds no start point, so it is read from the context before the cubic is
      // appended. From (0, 0) with control (3, 3) to (6, 0), the cubic's controls come out as (2,
      // 2) and (4, 2).
      const quenna::math::Point s = context.last_command_point();
      const quenna::math::Point c = point(el.p0);
      const quenna::math::Point d = point(el.p1);
      constexpr float k = 2.0f / 3.0f;
      context.append_command(Command::bezier_to({s.x + k * (c.x - s.x), s.y + k * (c.y - s.y)},
                                                {d.x + k * (c.x - d.x), d.y + k * (c.y - d.y)}, d));
      break;
    }
    case PathEl::Kind::ClosePath: context.close_path(); break;
  }
}

quenna::math::Transform to_quenna(const ambrel::geom::Affine& transform) {
  const auto& c = transform.coeffs();
  return {{float(c[0]), float(c[1]), float(c[2]), float(c[3]), float(c[4]), float(c[5])}};
}

}  // namespace ambrel_quennor::convert
