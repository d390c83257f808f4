/*
 * Does the arithmetic for transforms, rectangles and path outlines. A path keeps two lists, one of
 * segment kinds and one of points, where a move or line owns one point, a quadratic two, a cubic
 * three and a close none; every edit must keep the two in step. The drawing methods also track the
 * current point and the start of the subpath, to which a close returns. Bounds are computed from
 * transformed points, by solving for the turning points of each curve.
 */
#include "svg_tree/geometry.h"

#include <algorithm>
#include <numbers>

namespace svg_tree {

Rect Rect::union_with(const Rect& o) const {
  return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
}

namespace {
float radians(float degrees) { return degrees * std::numbers::pi_v<float> / 180.0f; }
}  // namespace

Transform Transform::rotate(float degrees) {
  const float r = radians(degrees);
  const float cs = std::cos(r);
  const float sn = std::sin(r);
  // With x' = a x + c y + e and y' = b x + d y + f, 90 degrees sends (1, 0) to about (0, 1).
  return {cs, sn, -sn, cs, 0, 0};
}

Transform Transform::skew_x(float degrees) { return {1, 0, std::tan(radians(degrees)), 1, 0, 0}; }
Transform Transform::skew_y(float degrees) { return {1, std::tan(radians(degrees)), 0, 1, 0, 0}; }

bool Transform::is_finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
         std::isfinite(f);
}

bool Transform::is_invertible() const {
  const double det = double(a) * d - double(b) * c;
  // The determinant is the factor by which areas change: a uniform scale of 0.001 gives 1e-6 and
  // passes, while 1e-7 gives 1e-14 and counts as flat.
  return is_finite() && std::isfinite(det) && std::abs(det) > 1e-12;
}

std::optional<Transform> Transform::inverted() const {
  if (!is_invertible()) return std::nullopt;
  const double det = double(a) * d - double(b) * c;
  const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
  // For example {2, 0, 0, 2, 3, 4} has determinant 4 and inverts to {0.5, 0, 0, 0.5, -1.5, -2}.
  return Transform{float(ia), float(ib), float(ic), float(id), float(-(ia * e + ic * f)), float(-(ib * e + id * f))};
}

Rect Transform::map_rect(const Rect& r) const {
  // A rotation or skew can make any corner the outermost one, so all four are mapped.
  const Point corners[4] = {apply({r.left, r.top}), apply({r.right, r.top}), apply({r.right, r.bottom}),
                            apply({r.left, r.bottom})};
  Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point& p : corners) out = out.union_with({p.x, p.y, p.x, p.y});
  return out;
}

void PathData::push(PathSegment::Kind kind, std::initializer_list<Point> points) {
  kinds_.push_back(kind);
  points_.insert(points_.end(), points);
}

void PathData::move_to(Point p) {
  // A move after a move replaces it: a lone move draws nothing.
  if (!kinds_.empty() && kinds_.back() == PathSegment::Kind::MoveTo) {
    kinds_.pop_back();
    points_.pop_back();
  }
  push(PathSegment::Kind::MoveTo, {p});
  current_ = subpath_start_ = p;
}

void PathData::line_to(Point p) {
  // A path has to open with a move, so one to the current point is put in first.
  if (kinds_.empty()) move_to(current_);
  push(PathSegment::Kind::LineTo, {p});
  current_ = p;
}

void PathData::quad_to(Point c, Point p) {
  if (kinds_.empty()) move_to(current_);
  push(PathSegment::Kind::QuadTo, {c, p});
  current_ = p;
}

void PathData::cubic_to(Point c1, Point c2, Point p) {
  if (kinds_.empty()) move_to(current_);
  push(PathSegment::Kind::CubicTo, {c1, c2, p});
  current_ = p;
}

void PathData::close() {
  // Closing an empty or already closed path adds nothing.
  if (kinds_.empty() || kinds_.back() == PathSegment::Kind::Close) return;
  kinds_.push_back(PathSegment::Kind::Close);
  current_ = subpath_start_;
}

void PathData::shrink_to_fit() {
  kinds_.shrink_to_fit();
  points_.shrink_to_fit();
}

bool PathData::has_drawing_segment() const {
  // A close counts as drawing, so a move followed by a close passes.
  return std::any_of(kinds_.begin(), kinds_.end(), [](PathSegment::Kind kind) { return kind != PathSegment::Kind::MoveTo; });
}

std::optional<Rect> PathData::bounds() const { return bounds_under(Transform{}); }

namespace {
// The parameters in (0, 1) where one coordinate of a cubic with these four values has an extreme.
int cubic_extrema(float p0, float p1, float p2, float p3, float out[2]) {
  // Derivative / 3: a t² + b t + c.
  const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3;
  const double b = 2.0 * (p0 - 2.0 * p1 + p2);
  const double c = p1 - p0;
  int n = 0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out[n++] = float(t);
  };
  if (std::abs(a) < 1e-12) {
    // With the quadratic term gone the derivative is a line. Values 0, 10, 10, 0 give a = 0, b =
    // -20 and c = 10, so t = 0.5, where the curve reaches 7.5.
    if (std::abs(b) > 1e-12) keep(-c / b);
    return n;
  }
  const double disc = b * b - 4 * a * c;
  // Without real roots the coordinate never turns, and the end points bound it.
  if (disc < 0) return 0;
  const double root = std::sqrt(disc);
  keep((-b + root) / (2 * a));
  keep((-b - root) / (2 * a));
  return n;
}

float cubic_at(float p0, float p1, float p2, float p3, float t) {
  const float u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}
}  // namespace

// Exact bounds: the end points and the extremes of every curve.
std::optional<Rect> PathData::bounds_under(const Transform& t) const {
  std::optional<Rect> out;
  auto add = [&](Point p) {
    const Rect r{p.x, p.y, p.x, p.y};
    out = out ? out->union_with(r) : r;
  };
  Point current{};
  Point start{};
  for (const PathSegment s : segments()) {
    switch (s.kind) {
      case PathSegment::Kind::MoveTo:
        current = start = t.apply(s.p[0]);
        add(current);
        break;
      case PathSegment::Kind::LineTo:
        current = t.apply(s.p[0]);
        add(current);
        break;
      case PathSegment::Kind::QuadTo:
      case PathSegment::Kind::CubicTo: {
        Point c1, c2, end;
        if (s.kind == PathSegment::Kind::QuadTo) {
          const Point q = t.apply(s.p[0]);
          end = t.apply(s.p[1]);
          // Raises the quadratic to the same curve as a cubic, so one solver serves both: from 0
          // over 3 to 6, the controls become 2 and 4.
          c1 = {current.x + 2.0f / 3.0f * (q.x - current.x), current.y + 2.0f / 3.0f * (q.y - current.y)};
          c2 = {end.x + 2.0f / 3.0f * (q.x - end.x), end.y + 2.0f / 3.0f * (q.y - end.y)};
        } else {
          c1 = t.apply(s.p[0]);
          c2 = t.apply(s.p[1]);
          end = t.apply(s.p[2]);
        }
        float ts[2];
        for (int i = 0, n = cubic_extrema(current.x, c1.x, c2.x, end.x, ts); i < n; ++i) {
          // The whole curve point is added; its other coordinate also lies on the curve, so it
          // cannot widen the box.
          add({cubic_at(current.x, c1.x, c2.x, end.x, ts[i]), cubic_at(current.y, c1.y, c2.y, end.y, ts[i])});
        }
        for (int i = 0, n = cubic_extrema(current.y, c1.y, c2.y, end.y, ts); i < n; ++i) {
          add({cubic_at(current.x, c1.x, c2.x, end.x, ts[i]), cubic_at(current.y, c1.y, c2.y, end.y, ts[i])});
        }
        add(end);
        current = end;
        break;
      }
      // The start is already in the box, but a segment that follows without a move begins there.
      case PathSegment::Kind::Close: current = start; break;
    }
  }
  return out;
}

void PathData::transform(const Transform& t) {
  for (Point& p : points_) p = t.apply(p);
  // The tracked points move too, so that a later close returns to the transformed start.
  current_ = t.apply(current_);
  subpath_start_ = t.apply(subpath_start_);
}

void PathData::append(const PathData& other) {
  kinds_.insert(kinds_.end(), other.kinds_.begin(), other.kinds_.end());
  points_.insert(points_.end(), other.points_.begin(), other.points_.end());
  // Drawing goes on from the appended path's end, and a close returns to its last subpath's start.
  current_ = other.current_;
  subpath_start_ = other.subpath_start_;
}

}  // namespace svg_tree
