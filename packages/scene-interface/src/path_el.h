#pragma once

// One element of a Bézier path.

#include <cstdint>

#include "ambrel/point.h"

namespace ambrel::geom {

struct PathEl {
  enum class Kind : std::uint8_t { MoveTo, LineTo, QuadTo, CurveTo, ClosePath };
  Kind kind = Kind::MoveTo;
  // MoveTo and LineTo use p0; QuadTo p0 (control) and p1 (end); CurveTo p0, p1 (controls) and p2 (end).
  Point p0;
  Point p1;
  Point p2;

  [[nodiscard]] static constexpr PathEl move_to(Point p) { return {Kind::MoveTo, p, {}, {}}; }
  [[nodiscard]] static constexpr PathEl line_to(Point p) { return {Kind::LineTo, p, {}, {}}; }
  [[nodiscard]] static constexpr PathEl quad_to(Point c, Point p) { return {Kind::QuadTo, c, p, {}}; }
  [[nodiscard]] static constexpr PathEl curve_to(Point c1, Point c2, Point p) { return {Kind::CurveTo, c1, c2, p}; }
  [[nodiscard]] static constexpr PathEl close_path() { return {Kind::ClosePath, {}, {}, {}}; }

  // The point the element ends at (none for ClosePath, which returns to the sub-path's start).
  [[nodiscard]] constexpr Point end_point() const {
    switch (kind) {
      case Kind::QuadTo: return p1;
      case Kind::CurveTo: return p2;
      default: return p0;
    }
  }

  friend constexpr bool operator==(const PathEl&, const PathEl&) = default;
};

}  // namespace ambrel::geom
