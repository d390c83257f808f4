#pragma once

// Colours as four channels in 0..1, and their bytes in a vertex.

#include <array>
#include <cstdint>

namespace orvale::color {

struct Color {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color WHITE{1, 1, 1, 1};
inline constexpr Color BLACK{0, 0, 0, 1};

// One channel as a byte: channel x 255 truncated towards zero, below 0 (or not a number) giving 0,
// limited to 255.
[[nodiscard]] constexpr std::uint8_t channel_byte(float channel) {
  const float value = channel * 255.0f;
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

[[nodiscard]] constexpr std::array<std::uint8_t, 4> to_bytes(Color color) {
  return {channel_byte(color.r), channel_byte(color.g), channel_byte(color.b), channel_byte(color.a)};
}

// A colour from bytes, each divided by 255.
[[nodiscard]] constexpr Color from_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

}  // namespace orvale::color
