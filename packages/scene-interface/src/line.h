/*
 * A segment that offers the same bounds and path-element calls as the other shapes, emitted as an
 * open two-element path.
 */
#pragma once

// A straight line segment.

#include "ambrel/path_el.h"
#include "ambrel/rect.h"

namespace ambrel::geom {

struct Line {
  Point p0;
  Point p1;

  // The end points may come in any order, so abs sorts the edges.
  [[nodiscard]] constexpr Rect bounding_box() const { return Rect::from_points(p0, p1).abs(); }
  template <class F>
  void for_each_path_element(double /*tolerance*/, F&& f) const {
    f(PathEl::move_to(p0));
    f(PathEl::line_to(p1));
  }
  friend constexpr bool operator==(const Line&, const Line&) = default;
};

}  // namespace ambrel::geom
