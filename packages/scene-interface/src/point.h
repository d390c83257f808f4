/*
 * Keeps positions and displacements as separate types, so the operators allow only meaningful
 * mixes: a point plus or minus a vector is a point, and the difference of two points is a vector.
 * Two points can't be added; to_vec2 is the explicit way to treat a position as an offset from the
 * origin.
 */
#pragma once

// Points and vectors of the plane, in 64-bit floats. Device space has y pointing down.

#include <cmath>

namespace ambrel::geom {

struct Vec2 {
  double x = 0.0;
  double y = 0.0;

  [[nodiscard]] constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  [[nodiscard]] constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  [[nodiscard]] constexpr Vec2 operator*(double s) const { return {x * s, y * s}; }
  [[nodiscard]] constexpr Vec2 operator-() const { return {-x, -y}; }
  [[nodiscard]] double hypot() const { return std::hypot(x, y); }
  friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

struct Point {
  double x = 0.0;
  double y = 0.0;

  [[nodiscard]] constexpr Point operator+(Vec2 v) const { return {x + v.x, y + v.y}; }
  [[nodiscard]] constexpr Point operator-(Vec2 v) const { return {x - v.x, y - v.y}; }
  [[nodiscard]] constexpr Vec2 operator-(Point p) const { return {x - p.x, y - p.y}; }
  [[nodiscard]] constexpr Vec2 to_vec2() const { return {x, y}; }
  // Does not clamp t, so values outside 0..1 extrapolate along the line. From x = 2 to x = 10, t =
  // 0.25 gives 4.
  [[nodiscard]] static constexpr Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
  [[nodiscard]] static constexpr Point midpoint(Point a, Point b) { return lerp(a, b, 0.5); }
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

}  // namespace ambrel::geom
