#pragma once

// Geometry of the render tree, in single precision as SVG user units: points, rectangles, sizes,
// affine transforms in SVG matrix order and path data.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace svg_tree {

struct Point {
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// An axis-aligned rectangle from (left, top) to (right, bottom).
struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  [[nodiscard]] static constexpr Rect from_xywh(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
  [[nodiscard]] constexpr float x() const { return left; }
  [[nodiscard]] constexpr float y() const { return top; }
  [[nodiscard]] constexpr float width() const { return right - left; }
  [[nodiscard]] constexpr float height() const { return bottom - top; }
  // Both sides finite and not negative.
  [[nodiscard]] bool is_finite() const {
    return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
  }
  [[nodiscard]] Rect union_with(const Rect& o) const;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// x' = a·x + c·y + e, y' = b·x + d·y + f.
struct Transform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  [[nodiscard]] static constexpr Transform translate(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
  [[nodiscard]] static constexpr Transform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  [[nodiscard]] static Transform rotate(float degrees);
  [[nodiscard]] static Transform skew_x(float degrees);
  [[nodiscard]] static Transform skew_y(float degrees);

  [[nodiscard]] constexpr bool is_identity() const { return *this == Transform{}; }
  [[nodiscard]] bool is_finite() const;
  [[nodiscard]] bool is_invertible() const;
  [[nodiscard]] std::optional<Transform> inverted() const;
  [[nodiscard]] constexpr Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  // The axis-aligned bounds of the rectangle's four mapped corners.
  [[nodiscard]] Rect map_rect(const Rect& r) const;

  // (t * u) applies u first, then t.
  friend constexpr Transform operator*(const Transform& t, const Transform& u) {
    return {t.a * u.a + t.c * u.b, t.b * u.a + t.d * u.b, t.a * u.c + t.c * u.d,
            t.b * u.c + t.d * u.d, t.a * u.e + t.c * u.f + t.e, t.b * u.e + t.d * u.f + t.f};
  }
  friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

struct PathSegment {
  enum class Kind : std::uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close };
  Kind kind = Kind::MoveTo;
  // MoveTo, LineTo: p[0]. QuadTo: control p[0], end p[1]. CubicTo: controls p[0], p[1], end p[2].
  Point p[3]{};
  friend constexpr bool operator==(const PathSegment&, const PathSegment&) = default;

  // How many points a segment of the kind has.
  [[nodiscard]] static constexpr int point_count(Kind kind) {
    switch (kind) {
      case Kind::MoveTo:
      case Kind::LineTo: return 1;
      case Kind::QuadTo: return 2;
      case Kind::CubicTo: return 3;
      case Kind::Close: return 0;
    }
    return 0;
  }
};

// Path data in absolute coordinates: every subpath starts with MoveTo; arcs are already cubics.
// Stored as one byte a segment and only the points each has (a line costs 9 bytes, a cubic 25),
// so that a path of millions of segments stays near the size of its text.
class PathData {
 public:
  // The segments in order, each read as a PathSegment.
  class Segments {
   public:
    class iterator {
     public:
      using value_type = PathSegment;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const PathSegment::Kind* kind, const Point* points) : kind_(kind), points_(points) {}
      [[nodiscard]] PathSegment operator*() const {
        PathSegment s{*kind_, {}};
        for (int i = 0; i < PathSegment::point_count(*kind_); ++i) s.p[i] = points_[i];
        return s;
      }
      iterator& operator++() {
        points_ += PathSegment::point_count(*kind_);
        ++kind_;
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      friend bool operator==(const iterator& a, const iterator& b) { return a.kind_ == b.kind_; }

     private:
      const PathSegment::Kind* kind_ = nullptr;
      const Point* points_ = nullptr;
    };

    Segments(const std::vector<PathSegment::Kind>& kinds, const std::vector<Point>& points)
        : kinds_(kinds), points_(points) {}
    [[nodiscard]] iterator begin() const { return {kinds_.data(), points_.data()}; }
    [[nodiscard]] iterator end() const { return {kinds_.data() + kinds_.size(), nullptr}; }
    [[nodiscard]] std::size_t size() const { return kinds_.size(); }
    [[nodiscard]] bool empty() const { return kinds_.empty(); }

   private:
    const std::vector<PathSegment::Kind>& kinds_;
    const std::vector<Point>& points_;
  };

  void move_to(Point p);
  void line_to(Point p);
  void quad_to(Point c, Point p);
  void cubic_to(Point c1, Point c2, Point p);
  void close();

  [[nodiscard]] Segments segments() const { return {kinds_, points_}; }
  [[nodiscard]] bool empty() const { return kinds_.empty(); }
  // Has at least one segment that draws (more than a lone MoveTo): a close right after a move is
  // a sub-path of no length, which a stroke with round or square caps draws as a dot.
  [[nodiscard]] bool has_drawing_segment() const;
  // The bounds of every point, controls included; none for empty data.
  [[nodiscard]] std::optional<Rect> bounds() const;
  [[nodiscard]] std::optional<Rect> bounds_under(const Transform& t) const;
  void transform(const Transform& t);
  void append(const PathData& other);
  // The point the last segment ends at (the subpath start after a Close).
  [[nodiscard]] Point current_point() const { return current_; }
  // Gives back the room the lists grew beyond their contents.
  void shrink_to_fit();

 private:
  void push(PathSegment::Kind kind, std::initializer_list<Point> points);

  std::vector<PathSegment::Kind> kinds_;
  std::vector<Point> points_;
  Point current_{};
  Point subpath_start_{};
};

}  // namespace svg_tree
