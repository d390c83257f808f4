/*
 * Sizes replaced content by scaling both axes with one factor, or by taking the box or the
 * intrinsic size unchanged.
 */
#include "brastel_paint/sizing.h"

#include <algorithm>

namespace brastel_paint::sizing {

ObjectSize compute_object_fit(std::optional<ObjectSize> intrinsic, ::cressa::Keyword fit, double width, double height) {
  // The negated comparisons also send NaN to the box size and keep zero out of the divisions
  // below.
  if (!intrinsic || !(intrinsic->width > 0) || !(intrinsic->height > 0)) return {width, height};
  const double iw = intrinsic->width;
  const double ih = intrinsic->height;
  // A 200 x 100 image in a 100 x 100 box gives min(0.5, 1), so 100 x 50.
  const double contain = std::min(width / iw, height / ih);
  switch (fit) {
    case ::cressa::Keyword::Contain: return {iw * contain, ih * contain};
    case ::cressa::Keyword::Cover: {
      const double cover = std::max(width / iw, height / ih);
      return {iw * cover, ih * cover};
    }
    case ::cressa::Keyword::None: return {iw, ih};
    case ::cressa::Keyword::ScaleDown: return contain < 1 ? ObjectSize{iw * contain, ih * contain} : ObjectSize{iw, ih};
    default: return {width, height};
  }
}

}  // namespace brastel_paint::sizing
