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
    for_each_cubic_split(cubic_count(tolerance), f);
  }

  // The same with the number of segments given (cubic_count of the tolerance), for callers that
  // draw several arcs of one size.
  template <class F>
  void for_each_cubic_split(std::size_t n, F&& f) const {
    if (n == 0) return;
    for_each_cubic_split(n, control_arm(n), f);
  }

  // Length factor of the control arms of each of n segments (the derivative at an end times it).
  [[nodiscard]] double control_arm(std::size_t n) const {
    return 4.0 / 3.0 * std::tan(sweep_angle / static_cast<double>(n) / 4.0);
  }

  // The same with the control arm factor given (control_arm of n), for callers that draw several
  // arcs of one sweep, and the start point handed to `start` before the segments.
  template <class F, class S = void (*)(Point)>
  void for_each_cubic_split(std::size_t n, double k, F&& f, S&& start = [](Point) {}) const {
    const double step = sweep_angle / static_cast<double>(n);
    const Axes axes = this->axes();
    Tangent t0 = tangent_at(start_angle, axes);
    start(t0.point);
    for (std::size_t i = 0; i < n; ++i) {
      const Tangent t1 = tangent_at(start_angle + step * static_cast<double>(i + 1), axes);
      f(t0.point + t0.derivative * k, t1.point - t1.derivative * k, t1.point);
      t0 = t1;
    }
  }

  // A move-to the start point, then the cubic segments.
  template <class F>
  void for_each_path_element(double tolerance, F&& f) const {
    f(PathEl::move_to(start_point()));
    for_each_cubic(tolerance, [&](Point c1, Point c2, Point p) { f(PathEl::curve_to(c1, c2, p)); });
  }

 private:
  // The cosine and sine of the axes' rotation.
  struct Axes {
    double cos = 1;
    double sin = 0;
  };
  struct Tangent {
    Point point;
    Vec2 derivative;
  };
  [[nodiscard]] Axes axes() const {
    // Most arcs are of circles or unrotated ellipses: cos 0 and sin 0 are exactly 1 and 0.
    if (x_rotation == 0.0) return {};
    return {std::cos(x_rotation), std::sin(x_rotation)};
  }
  // The point at angle th and the derivative there, from one cosine and sine of th.
  [[nodiscard]] Tangent tangent_at(double th, const Axes& axes) const;
};

}  // namespace ambrel::geom
