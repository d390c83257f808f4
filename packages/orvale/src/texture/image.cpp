/*
 * Makes, cuts and reads CPU images held as tightly packed RGBA rows, four bytes a pixel, so the
 * pixel at (x, y) starts at byte (y * width + x) * 4.
 */
#include "orvale/texture/image.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kestrin_common/fatal.h"

namespace orvale::texture {

namespace {

// A rectangle coordinate as a whole pixel: the fraction dropped, negative (or not a number) 0.
std::size_t whole_pixels(float value) {
  // The negated test also catches NaN, and it keeps negative values from the cast, where the
  // conversion could be undefined.
  if (!(value > 0.0f)) return 0;
  return static_cast<std::size_t>(value);
}

}  // namespace

Image Image::gen_image_color(std::uint16_t width, std::uint16_t height, color::Color color) {
  Image image = empty(width, height);
  const auto rgba = color::to_bytes(color);
  for (std::size_t i = 0; i < image.bytes.size(); i += 4) std::memcpy(&image.bytes[i], rgba.data(), 4);
  return image;
}

Image Image::empty(std::uint16_t width, std::uint16_t height) {
  return Image{std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), width, height};
}

Image Image::sub_image(math::Rect rect) const {
  const std::size_t x = whole_pixels(rect.x);
  const std::size_t y = whole_pixels(rect.y);
  const std::size_t w = whole_pixels(rect.w);
  const std::size_t h = whole_pixels(rect.h);
  // A rectangle over the edge stops the program instead of being clipped; the row copies below
  // rely on this.
  if (x + w > width || y + h > height || w > 0xFFFF || h > 0xFFFF) {
    kestrin_common::fatal("sub_image: rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                          std::to_string(w) + "x" + std::to_string(h) + " outside of the " + std::to_string(width) +
                          "x" + std::to_string(height) + " image");
  }
  Image out;
  out.width = static_cast<std::uint16_t>(w);
  out.height = static_cast<std::uint16_t>(h);
  out.bytes.resize(w * h * 4);
  for (std::size_t row = 0; row < h; ++row) {
    // From an image 8 wide, the rectangle at (2, 1) of 3 x 2 copies 12 bytes from byte 40, then 12
    // from byte 72.
    std::memcpy(out.bytes.data() + row * w * 4, bytes.data() + ((y + row) * width + x) * 4, w * 4);
  }
  return out;
}

std::array<std::uint8_t, 4> Image::pixel(std::uint32_t x, std::uint32_t y) const {
  // at() throws std::out_of_range when the offset passes the end of the buffer.
  const std::size_t at = (std::size_t{y} * width + x) * 4;
  return {bytes.at(at), bytes.at(at + 1), bytes.at(at + 2), bytes.at(at + 3)};
}

}  // namespace orvale::texture
