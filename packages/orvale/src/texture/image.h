#pragma once

// CPU-side RGBA pictures.

#include <cstdint>
#include <vector>

#include "orvale/color.h"
#include "orvale/math.h"

namespace orvale::texture {

// RGBA, 4 bytes per pixel, rows top to bottom.
struct Image {
  std::vector<std::uint8_t> bytes;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  // An image of the size filled with the colour.
  [[nodiscard]] static Image gen_image_color(std::uint16_t width, std::uint16_t height, color::Color color);
  // A transparent black image.
  [[nodiscard]] static Image empty(std::uint16_t width, std::uint16_t height);

  // A copy of the rectangle (coordinates truncated to whole pixels); a rectangle reaching outside
  // the image stops the program.
  [[nodiscard]] Image sub_image(math::Rect rect) const;

  // The four bytes of a pixel.
  [[nodiscard]] std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const;
};

}  // namespace orvale::texture
