/*
 * Building a rounded rectangle normalises the rectangle first, so the radius limit is taken from
 * non-negative side lengths.
 */
#include "ambrel/rounded_rect.h"

#include <algorithm>
#include <cmath>


namespace ambrel::geom {

namespace {

double limit_radius(double radius, double half_shorter_side) {
  if (!(radius > 0.0)) return 0.0;  // negative and NaN radii give a plain corner
  return std::min(radius, half_shorter_side);
}

}  // namespace

RoundedRect::RoundedRect(const Rect& rect, const RoundedRectRadii& radii) : rect_(rect.abs()) {
  // Two such radii fit together on each side: 100 by 50 gives 25.
  const double half = 0.5 * std::min(rect_.width(), rect_.height());
  radii_ = {limit_radius(radii.top_left, half), limit_radius(radii.top_right, half),
            limit_radius(radii.bottom_right, half), limit_radius(radii.bottom_left, half)};
}

}  // namespace ambrel::geom
