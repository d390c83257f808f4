#pragma once

#include <cstdint>

namespace pontrel {

// The guest's canvas: a size in pixels and a DPI scale. After `Viewport::make` (and wherever the
// runtime accepts a viewport) width and height lie in 1 to 2147483647 and the scale is positive and
// finite.
struct Viewport {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float dpi_scale = 1.0f;

  // 0 becomes 1, values above 2147483647 become 2147483647; a scale that is not positive and finite
  // becomes 1.0.
  [[nodiscard]] static Viewport make(std::uint32_t width, std::uint32_t height, float dpi_scale);
  [[nodiscard]] Viewport clamped() const { return make(width, height, dpi_scale); }

  friend bool operator==(const Viewport&, const Viewport&) = default;
};

}  // namespace pontrel
