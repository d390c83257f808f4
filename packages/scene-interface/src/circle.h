#pragma once

// A circle.

#include <numbers>

#include "ambrel/arc.h"
#include "ambrel/rect.h"

namespace ambrel::geom {

struct Circle {
  Point center;
  double radius = 0;

  [[nodiscard]] constexpr Rect bounding_box() const {
    const double r = radius < 0 ? -radius : radius;
    return {center.x - r, center.y - r, center.x + r, center.y + r};
  }
  // A move-to at angle 0, one cubic per arc step clockwise on screen, closed.
  template <class F>
  void for_each_path_element(double tolerance, F&& f) const {
    const Arc arc{center, {radius, radius}, 0.0, 2.0 * std::numbers::pi, 0.0};
    arc.for_each_path_element(tolerance, f);
    f(PathEl::close_path());
  }
  friend constexpr bool operator==(const Circle&, const Circle&) = default;
};

}  // namespace ambrel::geom
