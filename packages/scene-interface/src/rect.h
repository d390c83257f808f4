#pragma once

// An axis-aligned rectangle (x0, y0) to (x1, y1).

#include <algorithm>

#include "ambrel/path_el.h"
#include "ambrel/point.h"

namespace ambrel::geom {

struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  [[nodiscard]] static constexpr Rect new_(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }
  [[nodiscard]] static constexpr Rect from_points(Point a, Point b) { return {a.x, a.y, b.x, b.y}; }
  [[nodiscard]] static constexpr Rect from_origin_size(Point origin, double width, double height) {
    return {origin.x, origin.y, origin.x + width, origin.y + height};
  }

  [[nodiscard]] constexpr double width() const { return x1 - x0; }
  [[nodiscard]] constexpr double height() const { return y1 - y0; }
  [[nodiscard]] constexpr double area() const { return width() * height(); }
  [[nodiscard]] constexpr bool is_empty() const { return area() == 0.0; }
  [[nodiscard]] constexpr Point origin() const { return {x0, y0}; }
  [[nodiscard]] constexpr Point center() const { return {0.5 * (x0 + x1), 0.5 * (y0 + y1)}; }
  // The same rectangle with x0 <= x1 and y0 <= y1.
  [[nodiscard]] constexpr Rect abs() const {
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  }
  [[nodiscard]] constexpr Rect union_with(const Rect& o) const {
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  [[nodiscard]] constexpr Rect union_point(Point p) const {
    return {std::min(x0, p.x), std::min(y0, p.y), std::max(x1, p.x), std::max(y1, p.y)};
  }
  // Grown by dx on the left and right and by dy on the top and bottom.
  [[nodiscard]] constexpr Rect inflate(double dx, double dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
  [[nodiscard]] constexpr Rect translated(Vec2 v) const { return {x0 + v.x, y0 + v.y, x1 + v.x, y1 + v.y}; }
  [[nodiscard]] constexpr bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }

  [[nodiscard]] constexpr Rect bounding_box() const { return abs(); }
  // The outline: the four corners clockwise on screen from (x0, y0), closed.
  template <class F>
  void for_each_path_element(double /*tolerance*/, F&& f) const {
    f(PathEl::move_to({x0, y0}));
    f(PathEl::line_to({x1, y0}));
    f(PathEl::line_to({x1, y1}));
    f(PathEl::line_to({x0, y1}));
    f(PathEl::close_path());
  }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace ambrel::geom
