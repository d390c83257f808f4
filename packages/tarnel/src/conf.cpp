/*
 * Computes the default window icon pixel by pixel at three sizes, so it needs no image data.
 */
#include "tarnel/conf.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace tarnel::conf {
namespace {

// Paints a disc of rgb(124, 92, 214) with a soft one-pixel edge into a square RGBA image.
void paint_disc(std::span<std::uint8_t> pixels, int size) {
  const float centre = static_cast<float>(size) / 2.0f;
  const float radius = centre - 1.0f;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - centre;
      const float dy = static_cast<float>(y) + 0.5f - centre;
      // Alpha fades over one pixel centred on the radius: at size 16 the radius is 7, so it drops
      // from 1 at distance 6.5 to 0 at 7.5.
      const float coverage = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
      const auto at = static_cast<std::size_t>((y * size + x) * 4);
      pixels[at + 0] = 124;
      pixels[at + 1] = 92;
      pixels[at + 2] = 214;
      // Only alpha carries the edge; the colour stays unpremultiplied.
      pixels[at + 3] = static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
    }
  }
}

}  // namespace

Icon Icon::builtin() {
  Icon icon{};
  // Each size must match its array's side length, since the pixel writes aren't bounds-checked.
  paint_disc(icon.big, 64);
  paint_disc(icon.medium, 32);
  paint_disc(icon.small, 16);
  return icon;
}

}  // namespace tarnel::conf
