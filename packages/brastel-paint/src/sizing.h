#pragma once

// The size a replaced element's content is drawn at inside its box (CSS Images 3, 5.5 object-fit).

#include <optional>

#include "cressa/keyword.h"

namespace brastel_paint::sizing {

struct ObjectSize {
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const ObjectSize&, const ObjectSize&) = default;
};

// The drawn size for an image of the intrinsic size (none: the box itself) in a box of width x
// height, by the object-fit keyword.
[[nodiscard]] ObjectSize compute_object_fit(std::optional<ObjectSize> intrinsic, ::cressa::Keyword fit, double width,
                                            double height);

}  // namespace brastel_paint::sizing
