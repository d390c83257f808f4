#pragma once

// The path commands of the vector context and the stroke and winding enumerations.

#include <cstdint>

#include "quenna/math.h"

namespace quenna::context {

enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

// The winding a sub-path is filled with: solid paths add coverage, holes take it away.
enum class Solidity : std::uint8_t { Solid = 0, Hole = 1 };

// Which points a fill covers: those the sub-paths wind around (non-zero), or those inside an odd
// number of sub-paths (even-odd).
enum class FillRule : std::uint8_t { NonZero, EvenOdd };

// One path command; points are stored already transformed to device space.
struct Command {
  enum class Kind : std::uint8_t { MoveTo = 0, LineTo = 1, BezierTo = 2, Close = 3, Solidity = 4 };
  Kind kind = Kind::MoveTo;
  Solidity solidity = Solidity::Solid;  // for Solidity
  math::Point p0;                       // MoveTo, LineTo: the point; BezierTo: control 1
  math::Point p1;                       // BezierTo: control 2
  math::Point p2;                       // BezierTo: end

  [[nodiscard]] static constexpr Command move_to(math::Point p) { return {Kind::MoveTo, Solidity::Solid, p, {}, {}}; }
  [[nodiscard]] static constexpr Command line_to(math::Point p) { return {Kind::LineTo, Solidity::Solid, p, {}, {}}; }
  [[nodiscard]] static constexpr Command bezier_to(math::Point c1, math::Point c2, math::Point p) {
    return {Kind::BezierTo, Solidity::Solid, c1, c2, p};
  }
  [[nodiscard]] static constexpr Command close() { return {Kind::Close, Solidity::Solid, {}, {}, {}}; }
  [[nodiscard]] static constexpr Command winding(Solidity s) { return {Kind::Solidity, s, {}, {}, {}}; }
  friend constexpr bool operator==(const Command&, const Command&) = default;
};

}  // namespace quenna::context
