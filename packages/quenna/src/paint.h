#pragma once

// Colours, paints, gradients, blend state and scissors of the vector context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "quenna/math.h"

namespace quenna::context {

// Red, green, blue, alpha in 0..1, not premultiplied (the back end premultiplies).
struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// An image id handed out by the renderer's `create_texture`.
using ImageId = std::size_t;

// How a gradient continues beyond its ends: its end colours, or its colours again from the start,
// or its colours back and forth.
enum class Spread : std::uint8_t { Pad, Repeat, Reflect };

// A gradient of any number of colours, read from its image: a ramp one texel high whose texel k of
// w holds the premultiplied colour at t = k / (w − 1). Its position t is the paint-space x
// (linear) or the distance from the paint-space origin (radial), less `radius`, over `feather`.
struct Ramp {
  bool radial = false;
  Spread spread = Spread::Pad;
  friend constexpr bool operator==(const Ramp&, const Ramp&) = default;
};

struct Paint {
  math::Transform xform;              // paint space to user space
  std::array<float, 2> extent{0, 0};  // half-size of the gradient box, or the image size
  float radius = 0;
  float feather = 1;
  Color inner_color{1, 1, 1, 1};
  Color outer_color{1, 1, 1, 1};
  std::optional<ImageId> image;       // present: an image paint, or the colours of a ramp
  std::optional<Ramp> ramp;           // present: a gradient whose colours are in the image

  [[nodiscard]] static constexpr Paint color(Color c) {
    Paint paint;
    paint.inner_color = c;
    paint.outer_color = c;
    return paint;
  }
  friend constexpr bool operator==(const Paint&, const Paint&) = default;
};

struct LinearGradient {
  math::Point start;
  math::Point end;
  Color inner_color;
  Color outer_color;
};

struct RadialGradient {
  math::Point center;
  float inner_radius = 0;
  float outer_radius = 0;
  Color inner_color;
  Color outer_color;
};

struct BoxGradient {
  float x = 0, y = 0, width = 0, height = 0;
  float radius = 0;
  float feather = 0;
  Color inner_color;
  Color outer_color;
};

using Gradient = std::variant<LinearGradient, RadialGradient, BoxGradient>;

// The paint a gradient gives (no image).
[[nodiscard]] Paint to_paint(const Gradient& gradient);

enum class BlendFactor : std::uint8_t {
  Zero, One, SrcColor, OneMinusSrcColor, DstColor, OneMinusDstColor, SrcAlpha, OneMinusSrcAlpha,
  DstAlpha, OneMinusDstAlpha, SrcAlphaSaturate,
};

// Blend factors for source colour, destination colour, source alpha, destination alpha.
struct CompositeOperationState {
  BlendFactor src_rgb = BlendFactor::One;
  BlendFactor dst_rgb = BlendFactor::OneMinusSrcAlpha;
  BlendFactor src_alpha = BlendFactor::One;
  BlendFactor dst_alpha = BlendFactor::OneMinusSrcAlpha;
  friend constexpr auto operator<=>(const CompositeOperationState&, const CompositeOperationState&) = default;
};

// A rectangle (centre and half extents) in the space of `xform`; an extent below zero: no scissor.
struct Scissor {
  math::Transform xform{{0, 0, 0, 0, 0, 0}};
  std::array<float, 2> extent{-1, -1};
  friend constexpr bool operator==(const Scissor&, const Scissor&) = default;
};

}  // namespace quenna::context
