/*
 * Bounds a transformed rectangle by growing a zero-size box at its first mapped corner over the
 * other three, which keeps the edges ordered under rotation or mirroring.
 */
#include "ambrel/affine.h"

namespace ambrel::geom {

Rect Affine::transform_rect_bbox(const Rect& r) const {
  const Point a = *this * Point{r.x0, r.y0};
  Rect bounds{a.x, a.y, a.x, a.y};
  bounds = bounds.union_point(*this * Point{r.x1, r.y0});
  bounds = bounds.union_point(*this * Point{r.x1, r.y1});
  return bounds.union_point(*this * Point{r.x0, r.y1});
}

}  // namespace ambrel::geom
