/*
 * Derives the nested rectangles of a CSS box and builds Bézier paths along their rounded edges.
 * The constructor reduces oversized radii and computes the rectangles; the path builders then only
 * read that state. For each corner they decide between a sharp point and an arc, take the arc's
 * ellipse, and append it as cubics. Consecutive pieces are joined by line-tos, which form the
 * straight sides, so the order of corners and the start angles must agree with the direction of
 * travel.
 */
#include "brastel_paint/gorvel_css/css_box.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "kestrin_common/fatal.h"

namespace brastel_paint::gorvel_css::css_box {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double arc_tolerance = 0.1;

// w ÷ sum, or infinity for a zero sum (which never limits the radii).
double fit(double length, double sum) {
  return sum > 0 ? length / sum : std::numeric_limits<double>::infinity();
}

// The rectangle is normalised first, so that x0 and y0 are the smaller coordinates. The result is
// not clamped: insets of 8 and 8 on a width of 10 give x0 = 8 and x1 = 2.
geom::Rect inset(const geom::Rect& r, const Insets& by) {
  const geom::Rect a = r.abs();
  return {a.x0 + by.left, a.y0 + by.top, a.x1 - by.right, a.y1 - by.bottom};
}

bool is_top(Corner c) { return c == Corner::TopLeft || c == Corner::TopRight; }
bool is_left(Corner c) { return c == Corner::TopLeft || c == Corner::BottomLeft; }

}  // namespace

namespace {

// One cubic keeps an arc of at most a quarter turn within 2.73e-4 × its radius of the true curve,
// so the corners of boxes up to this radius (in device pixels) are one cubic each at the 0.1 px
// tolerance, and need no error estimate (which costs powers, sines and cosines per arc).
constexpr double one_cubic_radius = 300;

std::size_t cubic_count(const geom::Arc& arc) {
  const double sweep = std::abs(arc.sweep_angle);
  const double r = std::max(std::abs(arc.radii.x), std::abs(arc.radii.y));
  // At the limit the error is 300 * 2.73e-4 = 0.082, still under 0.1. The sweep bound is inclusive
  // because a full corner sweeps exactly 0.5 * pi. Empty sweeps, zero radii and larger arcs go to
  // the arc's own estimate.
  if (sweep > 0 && sweep <= 0.5 * pi && r > 0 && r <= one_cubic_radius) return 1;
  return arc.cubic_count(arc_tolerance);
}

// An empty path reserves room for a box's outline (four corners of a move or line and a cubic
// each, and the closing element), so that building it allocates once.
geom::BezPath path_with_room(std::size_t elements) {
  std::vector<geom::PathEl> room;
  room.reserve(elements);
  return geom::BezPath(std::move(room));
}

// Appends an arc: its start point as a move-to when `new_sub_path`, else as a line-to, then its
// cubics.
void append_arc(geom::BezPath& path, const geom::Arc& arc, bool new_sub_path) {
  const auto start = [&](geom::Point p) {
    if (new_sub_path) {
      path.move_to(p);
    } else {
      path.line_to(p);
    }
  };
  const std::size_t n = cubic_count(arc);
  // With no cubics to draw, the start point is still emitted, so the path keeps that vertex and
  // the next piece connects to it.
  if (n == 0) {
    start(arc.start_point());
    return;
  }
  arc.for_each_cubic_split(n, arc.control_arm(n),
                           [&](geom::Point c1, geom::Point c2, geom::Point p) { path.curve_to(c1, c2, p); }, start);
}

}  // namespace

// Only an empty path gets a move-to. A caller that wants a further sub-path must issue its own
// move-to first, or call append_arc with the flag set.
void insert_arc(geom::BezPath& path, const geom::Arc& arc) { append_arc(path, arc, path.is_empty()); }

CssBox::CssBox(const geom::Rect& border_box, const Insets& border, const Insets& padding, const Radii& radii,
               double outline_width)
    : radii_(radii),
      border_box_(border_box),
      padding_(padding),
      border_(border),
      outline_width_(outline_width) {
  // CSS Backgrounds 3, 5.5: overlapping curves are reduced by one common factor.
  const double w = border_box.width();
  const double h = border_box.height();
  // Each side is compared with the two radii that lie along it, and the smallest ratio wins. Top
  // radii of 80 and 80 on a width of 100 give 100 / 160 = 0.625, so each becomes 50. The 1.0 in
  // the list keeps radii that fit from being enlarged.
  const double f = std::min({fit(w, radii.top_left.x + radii.top_right.x), fit(w, radii.bottom_left.x + radii.bottom_right.x),
                             fit(h, radii.top_left.y + radii.bottom_left.y), fit(h, radii.top_right.y + radii.bottom_right.y),
                             1.0});
  if (f < 1) {
    // All eight components are scaled, including those of corners that fit, so that every corner
    // keeps its proportions.
    for (Radius* r : {&radii_.top_left, &radii_.top_right, &radii_.bottom_right, &radii_.bottom_left}) {
      r->x *= f;
      r->y *= f;
    }
  }
  // The content box is inset from the padding box, so the padding box has to be computed first.
  padding_box_ = inset(border_box, border);
  content_box_ = inset(padding_box_, padding);
  const geom::Rect a = border_box.abs();
  outline_box_ = a.inflate(outline_width, outline_width);
}

const Radius& CssBox::radius(Corner corner) const {
  switch (corner) {
    case Corner::TopLeft: return radii_.top_left;
    case Corner::TopRight: return radii_.top_right;
    case Corner::BottomLeft: return radii_.bottom_left;
    case Corner::BottomRight: return radii_.bottom_right;
  }
  // Reached only for a value outside the four enumerators.
  return radii_.top_left;
}

const geom::Rect& CssBox::edge_rect(Edge edge) const {
  switch (edge) {
    case Edge::Outline: return outline_box_;
    case Edge::Border: return border_box_;
    case Edge::Padding: return padding_box_;
    case Edge::Content: return content_box_;
  }
  return border_box_;
}

double CssBox::mean_radius() const {
  return (radii_.top_left.x + radii_.top_left.y + radii_.top_right.x + radii_.top_right.y + radii_.bottom_right.x +
          radii_.bottom_right.y + radii_.bottom_left.x + radii_.bottom_left.y) /
         8.0;
}

// A corner takes the widths of the two sides that meet there. With a border of 2 and a padding of
// 3 on both, the content edge gives {5, 5}. The border and outline edges give zero, as the
// outline's growth is handled in ellipse().
Radius CssBox::insets_at(Corner corner, Edge edge) const {
  const double h = is_left(corner) ? border_.left : border_.right;
  const double v = is_top(corner) ? border_.top : border_.bottom;
  switch (edge) {
    case Edge::Padding: return {h, v};
    case Edge::Content:
      return {h + (is_left(corner) ? padding_.left : padding_.right), v + (is_top(corner) ? padding_.top : padding_.bottom)};
    default: return {0, 0};
  }
}

bool CssBox::inner_corner_rounded(Corner corner, Edge edge) const {
  const Radius& r = radius(corner);
  const Radius in = insets_at(corner, edge);
  // The comparison is strict: a radius of 10 with a border of 10 leaves nothing to curve, and the
  // corner is sharp.
  return r.x > in.x && r.y > in.y;
}

geom::Point CssBox::corner_point(const geom::Rect& r, Corner corner) {
  return {is_left(corner) ? r.x0 : r.x1, is_top(corner) ? r.y0 : r.y1};
}

// The centre depends only on the outer radii, so the curves of all edges share it. With a radius
// of 20 and a border of 5, the padding curve has radius 15 about a point 20 in from the border
// edge, and so touches the padding edge at 5.
Ellipse CssBox::ellipse(Corner corner, Edge edge) const {
  const Radius& outer = radius(corner);
  geom::Vec2 radii{outer.x, outer.y};
  if (edge == Edge::Outline) {
    radii = {outer.x + outline_width_, outer.y + outline_width_};
  } else if (edge != Edge::Border) {
    const Radius in = insets_at(corner, edge);
    radii = {outer.x - in.x, outer.y - in.y};
  }
  // An inset larger than the radius would give a negative value here. The path builders ask
  // inner_corner_rounded() before requesting an inner curve, so they do not depend on this case.
  radii = {std::abs(radii.x), std::abs(radii.y)};
  const geom::Rect& b = border_box_;
  const geom::Point center{is_left(corner) ? b.x0 + outer.x : b.x1 - outer.x, is_top(corner) ? b.y0 + outer.y : b.y1 - outer.y};
  return {center, radii};
}

// Leaves the path open: the caller closes it or starts another sub-path. On a path that already
// has elements, the first point is reached by a line-to from the current point.
void CssBox::shape(geom::BezPath& path, Edge edge, Direction direction) const {
  struct Step {
    Corner corner;
    double start;
  };
  // Each start angle is where the previous corner's arc ended, apart from whole turns: top-left
  // runs from pi to 1.5 pi and top-right goes on from 1.5 pi. The anticlockwise table holds the
  // end angles of the same arcs, in reverse corner order.
  static constexpr std::array<Step, 4> clockwise{{{Corner::TopLeft, pi},
                                                  {Corner::TopRight, 1.5 * pi},
                                                  {Corner::BottomRight, 2 * pi},
                                                  {Corner::BottomLeft, 2.5 * pi}}};
  static constexpr std::array<Step, 4> anticlockwise{{{Corner::TopLeft, 1.5 * pi},
                                                      {Corner::BottomLeft, 3 * pi},
                                                      {Corner::BottomRight, 2.5 * pi},
                                                      {Corner::TopRight, 2 * pi}}};
  const bool cw = direction == Direction::Clockwise;
  const double sweep = cw ? 0.5 * pi : -0.5 * pi;
  for (const Step& step : cw ? clockwise : anticlockwise) {
    const Radius& outer = radius(step.corner);
    // One zero component is enough to make the corner sharp, for every edge. The inner edges can
    // also lose their curve to the border and padding widths.
    bool square = outer.x == 0 || outer.y == 0;
    if (!square && (edge == Edge::Padding || edge == Edge::Content)) square = !inner_corner_rounded(step.corner, edge);
    if (square) {
      const geom::Point p = corner_point(edge_rect(edge), step.corner);
      if (path.is_empty()) {
        path.move_to(p);
      } else {
        path.line_to(p);
      }
      continue;
    }
    const Ellipse e = ellipse(step.corner, edge);
    insert_arc(path, geom::Arc{e.center, e.radii, step.start, sweep, 0});
  }
}

geom::BezPath CssBox::closed_edge_path(Edge edge) const {
  // Four corners of two elements each, plus the closing element.
  geom::BezPath path = path_with_room(9);
  shape(path, edge, Direction::Clockwise);
  path.close_path();
  return path;
}

geom::BezPath CssBox::border_box_path() const { return closed_edge_path(Edge::Border); }
geom::BezPath CssBox::padding_box_path() const { return closed_edge_path(Edge::Padding); }
geom::BezPath CssBox::content_box_path() const { return closed_edge_path(Edge::Content); }

geom::BezPath CssBox::outline() const {
  geom::BezPath path = path_with_room(18);
  shape(path, Edge::Outline, Direction::Clockwise);
  // Makes the inner edge a sub-path of its own; without it the outline would be joined to the
  // border edge by a line. The anticlockwise run begins and ends on the top edge, so the trip from
  // this corner and back runs along that edge and encloses no area. The two move-tos and sixteen
  // corner elements make up the 18 reserved.
  path.move_to(border_box_.origin());
  shape(path, Edge::Border, Direction::Anticlockwise);
  path.move_to(border_box_.origin());
  return path;
}

geom::Arc CssBox::partial_corner_arc(Corner corner, Edge edge, Side side, bool reversed) const {
  const Ellipse e = ellipse(corner, edge);
  const double t = is_top(corner) ? border_.top : border_.bottom;
  const double l = is_left(corner) ? border_.left : border_.right;
  // The split point is where the line from the outer to the inner box corner crosses the curve.
  double theta = 0.5 * pi;
  // Measured from the horizontal axis, theta is the share of the left or right side, and the top
  // or bottom side gets the rest of the quarter. Equal radii and widths give u = 1 and theta = pi
  // / 4; a left border four times the top one gives u = 4 and about 61 degrees. A zero top or
  // bottom width leaves the whole corner to the left or right side.
  if (t != 0) {
    const double u = (e.radii.y * l) / (e.radii.x * t);
    const double su = std::sqrt(u);
    theta = 2 * std::atan(su / (su + std::numbers::sqrt2));
    // A zero horizontal radius makes u infinite or NaN, and theta then comes out as NaN. The whole
    // corner goes to the left or right side, unless that side has no width.
    if (!std::isfinite(theta)) theta = l == 0 ? 0 : 0.5 * pi;
  }
  double start = 0;
  double sweep = 0;
  const auto set = [&](double s, double w) {
    start = s;
    sweep = w;
  };
  // The two sides of a corner meet at the split: at top-left, the left side covers pi to pi +
  // theta (3 pi is the same direction as pi) and the top side goes on to 1.5 pi. A side that does
  // not touch the corner is fatal.
  if (corner == Corner::TopLeft && side == Side::Top) {
    set(pi + theta, 0.5 * pi - theta);
  } else if (corner == Corner::TopLeft && side == Side::Left) {
    set(3 * pi, theta);
  } else if (corner == Corner::TopRight && side == Side::Top) {
    set(1.5 * pi, 0.5 * pi - theta);
  } else if (corner == Corner::TopRight && side == Side::Right) {
    set(2 * pi - theta, theta);
  } else if (corner == Corner::BottomRight && side == Side::Right) {
    set(2 * pi, theta);
  } else if (corner == Corner::BottomRight && side == Side::Bottom) {
    set(2 * pi + theta, 0.5 * pi - theta);
  } else if (corner == Corner::BottomLeft && side == Side::Bottom) {
    set(2.5 * pi, 0.5 * pi - theta);
  } else if (corner == Corner::BottomLeft && side == Side::Left) {
    set(3 * pi - theta, theta);
  } else {
    kestrin_common::fatal("internal error: entered unreachable code: Invalid edge/corner combination");
  }
  // The same curve walked backwards: start 1.25 pi with sweep 0.25 pi becomes start 1.5 pi with
  // sweep -0.25 pi.
  if (reversed) {
    start += sweep;
    sweep = -sweep;
  }
  return geom::Arc{e.center, e.radii, start, sweep, 0};
}

// Goes round the side's region clockwise: from the padding edge out to the border edge at the
// first corner, along the border edge, and back in at the second. The path is not closed
// explicitly; filling closes it along the padding edge.
geom::BezPath CssBox::border_edge_shape(Side side) const {
  Corner start = Corner::TopLeft;
  Corner end = Corner::TopRight;
  switch (side) {
    case Side::Top: start = Corner::TopLeft, end = Corner::TopRight; break;
    case Side::Right: start = Corner::TopRight, end = Corner::BottomRight; break;
    case Side::Bottom: start = Corner::BottomRight, end = Corner::BottomLeft; break;
    case Side::Left: start = Corner::BottomLeft, end = Corner::TopLeft; break;
  }
  const auto square = [&](Corner c) { return radius(c).x == 0 || radius(c).y == 0; };
  // Two corners with at most two arcs each, and two elements per arc.
  geom::BezPath path = path_with_room(8);
  if (square(start)) {
    path.move_to(corner_point(padding_box_, start));
    path.line_to(corner_point(border_box_, start));
  } else {
    // A thick border can leave the padding corner sharp while the border corner is round, so the
    // inner curve is then a single point. When present it is walked in reverse, ending at the
    // split point where the outer arc begins.
    if (inner_corner_rounded(start, Edge::Padding)) {
      insert_arc(path, partial_corner_arc(start, Edge::Padding, side, true));
    } else {
      path.move_to(corner_point(padding_box_, start));
    }
    insert_arc(path, partial_corner_arc(start, Edge::Border, side, false));
  }
  if (square(end)) {
    path.line_to(corner_point(border_box_, end));
    path.line_to(corner_point(padding_box_, end));
  } else {
    insert_arc(path, partial_corner_arc(end, Edge::Border, side, false));
    if (inner_corner_rounded(end, Edge::Padding)) {
      insert_arc(path, partial_corner_arc(end, Edge::Padding, side, true));
    } else {
      path.line_to(corner_point(padding_box_, end));
    }
  }
  return path;
}

// The rectangle runs clockwise and the box anticlockwise, so under the non-zero rule their
// windings cancel inside the box. This needs a rectangle that encloses the border box, as any part
// of the box outside it would count as covered.
geom::BezPath CssBox::shadow_clip(const geom::Rect& rect) const {
  geom::BezPath path = path_with_room(12);
  path.move_to({rect.x0, rect.y0});
  path.line_to({rect.x1, rect.y0});
  path.line_to({rect.x1, rect.y1});
  path.line_to({rect.x0, rect.y1});
  // The rounded border box anticlockwise, as a sub-path of its own.
  const geom::Rect& b = border_box_;
  // The path already holds the rectangle, so `first` has to ask for the move-to explicitly;
  // insert_arc would draw a line from the rectangle to the box.
  const auto corner = [&](Corner c, double start, bool first) {
    const Radius& r = radius(c);
    if (r.x == 0 || r.y == 0) {
      const geom::Point p = corner_point(b, c);
      if (first) {
        path.move_to(p);
      } else {
        path.line_to(p);
      }
      return;
    }
    const Ellipse e = ellipse(c, Edge::Border);
    append_arc(path, geom::Arc{e.center, e.radii, start, -0.5 * pi, 0}, first);
  };
  // The order and start angles must match the anticlockwise table in shape(), since each corner is
  // joined to the one before by a line-to.
  corner(Corner::TopLeft, 1.5 * pi, true);
  corner(Corner::BottomLeft, 3 * pi, false);
  corner(Corner::BottomRight, 2.5 * pi, false);
  corner(Corner::TopRight, 2 * pi, false);
  return path;
}

}  // namespace brastel_paint::gorvel_css::css_box
