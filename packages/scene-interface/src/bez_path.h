#pragma once

// A Bézier path: a list of move-to, line-to, quadratic, cubic and close-path elements.

#include <span>
#include <utility>
#include <vector>

#include "ambrel/path_el.h"
#include "ambrel/rect.h"

namespace ambrel::geom {

class Affine;

class BezPath {
 public:
  BezPath() = default;
  explicit BezPath(std::vector<PathEl> elements) : elements_(std::move(elements)) {}

  void move_to(Point p) { elements_.push_back(PathEl::move_to(p)); }
  void line_to(Point p) { elements_.push_back(PathEl::line_to(p)); }
  void quad_to(Point c, Point p) { elements_.push_back(PathEl::quad_to(c, p)); }
  void curve_to(Point c1, Point c2, Point p) { elements_.push_back(PathEl::curve_to(c1, c2, p)); }
  void close_path() { elements_.push_back(PathEl::close_path()); }
  void push(const PathEl& el) { elements_.push_back(el); }
  void extend(std::span<const PathEl> elements) { elements_.insert(elements_.end(), elements.begin(), elements.end()); }
  void clear() { elements_.clear(); }

  [[nodiscard]] std::span<const PathEl> elements() const { return elements_; }
  [[nodiscard]] bool is_empty() const { return elements_.empty(); }
  // Every element's points mapped through the transform.
  void apply_affine(const Affine& transform);

  // The exact bounds of the curves (their extreme points, not their control points); an empty
  // path gives the zero rectangle.
  [[nodiscard]] Rect bounding_box() const;
  template <class F>
  void for_each_path_element(double /*tolerance*/, F&& f) const {
    for (const PathEl& el : elements_) f(el);
  }

  friend bool operator==(const BezPath&, const BezPath&) = default;

 private:
  std::vector<PathEl> elements_;
};

}  // namespace ambrel::geom
