#pragma once

// A rectangle with four circular corner radii.

#include "ambrel/arc.h"
#include "ambrel/rect.h"

namespace ambrel::geom {

struct RoundedRectRadii {
  double top_left = 0;
  double top_right = 0;
  double bottom_right = 0;
  double bottom_left = 0;

  [[nodiscard]] static constexpr RoundedRectRadii all(double r) { return {r, r, r, r}; }
  friend constexpr bool operator==(const RoundedRectRadii&, const RoundedRectRadii&) = default;
};

class RoundedRect {
 public:
  // The rectangle is normalised; each radius is limited to 0 .. half the shorter side.
  RoundedRect(const Rect& rect, const RoundedRectRadii& radii);
  RoundedRect(const Rect& rect, double radius) : RoundedRect(rect, RoundedRectRadii::all(radius)) {}

  [[nodiscard]] const Rect& rect() const { return rect_; }
  [[nodiscard]] const RoundedRectRadii& radii() const { return radii_; }
  [[nodiscard]] Rect bounding_box() const { return rect_; }

  // The outline clockwise on screen: from the top edge's left end, each corner an arc within the
  // tolerance (a zero radius is a plain corner), closed.
  template <class F>
  void for_each_path_element(double tolerance, F&& f) const {
    const Rect& r = rect_;
    const RoundedRectRadii& k = radii_;
    constexpr double quarter = 1.5707963267948966;
    // Corners of one radius share their number of segments, which costs a few powers to find, and
    // with it the length of their control arms.
    double counted_radius = -1;
    std::size_t count = 0;
    double arm = 0;
    const auto corner = [&](Point center, double radius, double start) {
      if (radius <= 0.0) {
        f(PathEl::line_to(center));  // a zero radius puts the centre on the corner
        return;
      }
      const Arc arc{center, {radius, radius}, start, quarter, 0};
      if (radius != counted_radius) {
        counted_radius = radius;
        count = arc.cubic_count(tolerance);
        arm = count == 0 ? 0 : arc.control_arm(count);
      }
      if (count == 0) {
        f(PathEl::line_to(arc.start_point()));
        return;
      }
      arc.for_each_cubic_split(
          count, arm, [&](Point c1, Point c2, Point p) { f(PathEl::curve_to(c1, c2, p)); },
          [&](Point p) { f(PathEl::line_to(p)); });
    };
    f(PathEl::move_to({r.x0 + k.top_left, r.y0}));
    corner({r.x1 - k.top_right, r.y0 + k.top_right}, k.top_right, -quarter);
    corner({r.x1 - k.bottom_right, r.y1 - k.bottom_right}, k.bottom_right, 0.0);
    corner({r.x0 + k.bottom_left, r.y1 - k.bottom_left}, k.bottom_left, quarter);
    corner({r.x0 + k.top_left, r.y0 + k.top_left}, k.top_left, 2.0 * quarter);
    f(PathEl::close_path());
  }
  friend bool operator==(const RoundedRect&, const RoundedRect&) = default;

 private:
  Rect rect_;
  RoundedRectRadii radii_;
};

}  // namespace ambrel::geom
