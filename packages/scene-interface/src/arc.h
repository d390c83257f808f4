#pragma once

// An elliptical arc, and its conversion into cubic Bézier segments within a tolerance.

#include <cmath>
#include <cstddef>

#include "ambrel/path_el.h"
#include "ambrel/point.h"

namespace ambrel::geom {

struct Arc {
  Point center;
  Vec2 radii;               // horizontal and vertical radius before the rotation
  double start_angle = 0;   // radians; with y down, increasing angles run clockwise on screen
  double sweep_angle = 0;   // radians, signed
  double x_rotation = 0;    // rotation of the ellipse's axes, radians

  // The point at angle th of the ellipse.
  [[nodiscard]] Point point_at(double th) const;
  [[nodiscard]] Point start_point() const { return point_at(start_angle); }
  [[nodiscard]] Point end_point() const { return point_at(start_angle + sweep_angle); }

  // Number of cubic segments that keep the curve within `tolerance` of the true arc (at most 1024).
  [[nodiscard]] std::size_t cubic_count(double tolerance) const;

  // Calls f(control 1, control 2, end) for each cubic segment, from the start point on.
  template <class F>
  void for_each_cubic(double tolerance, F&& f) const {
    const std::size_t n = cubic_count(tolerance);
    if (n == 0) return;
    const double step = sweep_angle / static_cast<double>(n);
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    double th = start_angle;
    Point p0 = point_at(th);
    Vec2 d0 = derivative_at(th);
    for (std::size_t i = 0; i < n; ++i) {
      const double th1 = start_angle + step * static_cast<double>(i + 1);
      const Point p1 = point_at(th1);
      const Vec2 d1 = derivative_at(th1);
      f(p0 + d0 * k, p1 - d1 * k, p1);
      p0 = p1;
      d0 = d1;
      th = th1;
    }
  }

  // A move-to the start point, then the cubic segments.
  template <class F>
  void for_each_path_element(double tolerance, F&& f) const {
    f(PathEl::move_to(start_point()));
    for_each_cubic(tolerance, [&](Point c1, Point c2, Point p) { f(PathEl::curve_to(c1, c2, p)); });
  }

 private:
  [[nodiscard]] Vec2 derivative_at(double th) const;
};

}  // namespace ambrel::geom
