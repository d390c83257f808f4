#pragma once

// CSS gradients (CSS Images 3 and 4) as the scene's gradient brushes: the gradient line or ellipse
// for a box, the colour stops with their interpolation hints, and repeating gradients.

#include <optional>
#include <span>
#include <utility>

#include "ambrel/affine.h"
#include "ambrel/gradient.h"
#include "ambrel/rect.h"
#include "cressa/values/image.h"

namespace brastel_paint::gradient {

namespace geom = ambrel::geom;
namespace types = ambrel::types;

struct FennickGradient {
  types::Gradient gradient;
  std::optional<geom::Affine> brush_transform;
};

// The brush for a gradient sized for `box` (device pixels, origin at (0, 0)).
[[nodiscard]] FennickGradient to_fennick_gradient(const ::cressa::Gradient& gradient, const geom::Rect& box,
                                                  const ::cressa::Color& current_color, double scale);

// Appends the stops of `items` for a gradient line of `length` CSS pixels to `target`; returns
// the first and last offsets (the span a repeating gradient is normalised by).
std::pair<float, float> resolve_color_stops(const ::cressa::Color& current_color,
                                            std::span<const ::cressa::GradientItem> items, double length,
                                            types::Gradient& target, bool repeating);

// The conic form: positions are angles or percentages of the full turn.
std::pair<float, float> resolve_conic_color_stops(const ::cressa::Color& current_color,
                                                  std::span<const ::cressa::GradientItem> items,
                                                  types::Gradient& target, bool repeating);

// The point of a position inside a box (device pixels): lengths are CSS pixels, turned into device
// pixels by `scale`; percentages are of the box.
[[nodiscard]] geom::Point get_translation(const ::cressa::Position& position, const geom::Rect& box, double scale);

}  // namespace brastel_paint::gradient
