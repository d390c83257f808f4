#pragma once

// Gradient brushes: a geometry (linear, radial or sweep), an extend mode and colour stops.

#include <variant>
#include <vector>

#include "ambrel/color.h"
#include "ambrel/point.h"

namespace ambrel::types {

enum class Extend : std::uint8_t { Pad, Repeat, Reflect };

// How colours whose alphas differ are mixed between two stops: premultiplied by their alpha (CSS
// gradients, as CSS Images defines them) or as they are given (SVG gradients, as librsvg and other
// SVG renderers draw them).
enum class InterpolationAlphaSpace : std::uint8_t { Premultiplied, Unpremultiplied };

struct ColorStop {
  float offset = 0;  // 0..1
  Color color;
  friend constexpr bool operator==(const ColorStop&, const ColorStop&) = default;
};

struct LinearGradientPosition {
  geom::Point start;
  geom::Point end;
  friend constexpr bool operator==(const LinearGradientPosition&, const LinearGradientPosition&) = default;
};

struct RadialGradientPosition {
  geom::Point start_center;
  float start_radius = 0;
  geom::Point end_center;
  float end_radius = 0;
  friend constexpr bool operator==(const RadialGradientPosition&, const RadialGradientPosition&) = default;
};

struct SweepGradientPosition {
  geom::Point center;
  float start_angle = 0;  // radians
  float end_angle = 0;
  friend constexpr bool operator==(const SweepGradientPosition&, const SweepGradientPosition&) = default;
};

using GradientKind = std::variant<LinearGradientPosition, RadialGradientPosition, SweepGradientPosition>;

struct Gradient {
  GradientKind kind;
  Extend extend = Extend::Pad;
  std::vector<ColorStop> stops;  // in order
  InterpolationAlphaSpace interpolation_alpha_space = InterpolationAlphaSpace::Premultiplied;

  [[nodiscard]] static Gradient linear(geom::Point start, geom::Point end, std::vector<ColorStop> stops = {}) {
    return {LinearGradientPosition{start, end}, Extend::Pad, std::move(stops)};
  }
  [[nodiscard]] static Gradient radial(geom::Point center, float radius, std::vector<ColorStop> stops = {}) {
    return {RadialGradientPosition{center, 0.0f, center, radius}, Extend::Pad, std::move(stops)};
  }
  [[nodiscard]] static Gradient sweep(geom::Point center, float start_angle, float end_angle,
                                      std::vector<ColorStop> stops = {}) {
    return {SweepGradientPosition{center, start_angle, end_angle}, Extend::Pad, std::move(stops)};
  }
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

}  // namespace ambrel::types
