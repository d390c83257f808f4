#pragma once

// The CSS transform of an element (transform, translate, rotate, scale, transform-origin) as a
// 2-D affine transform for the painter.

#include <optional>

#include "cressa/computed_style.h"

namespace brastel_dom::cressa_to_gorvel {

// A point (x, y) maps to (a x + c y + e, b x + d y + f).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  friend bool operator==(const Affine&, const Affine&) = default;
};

// The element's transform in device pixels about its border box's top-left corner, for a border
// box of `width` x `height` device pixels at `scale` device pixels per CSS pixel. None when the
// element has no transform, when it is the identity, and when its transform list needs 3-D.
// Lengths are CSS pixels times the scale; percentages are of the device-pixel box.
[[nodiscard]] std::optional<Affine> resolve_2d_transform(const ::cressa::ComputedStyle& style, float width, float height,
                                                         double scale);

}  // namespace brastel_dom::cressa_to_gorvel
