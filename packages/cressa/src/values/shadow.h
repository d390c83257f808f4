/*
 * Holds one shadow and declares the steps it goes through: parsing, computing its lengths, then
 * blending.
 */
#pragma once

#include <optional>

#include "cressa/value.h"

namespace cressa {

class TokenStream;
struct ComputeContext;

// One box-shadow entry; the lengths are px once computed.
struct Shadow {
  Color color = Color::current();
  LengthPercentage x, y, blur, spread;
  bool inset = false;

  // These accessors read the raw length without looking at its kind or unit, so they give px only
  // on a result of compute_shadow.
  [[nodiscard]] float offset_x() const { return x.length; }
  [[nodiscard]] float offset_y() const { return y.length; }
  [[nodiscard]] float blur_radius() const { return blur.length; }
  [[nodiscard]] float spread_radius() const { return spread.length; }
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

[[nodiscard]] std::optional<Shadow> parse_shadow(TokenStream& s);
[[nodiscard]] Shadow compute_shadow(const Shadow& sp, const ComputeContext& cx);
[[nodiscard]] Shadow interpolate(const Shadow& a, const Shadow& b, float p);

}  // namespace cressa
