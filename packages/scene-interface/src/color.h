#pragma once

// A colour: red, green, blue and alpha in 0..1, not premultiplied (sRGB).

#include <cstdint>

namespace ambrel::types {

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  [[nodiscard]] static constexpr Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  [[nodiscard]] constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace ambrel::types
