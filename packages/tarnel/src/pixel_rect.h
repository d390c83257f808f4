#pragma once

// A rectangle of whole pixels, as the window layer presents parts of a frame and as drawing code
// names the parts of a target it drew again.

#include <algorithm>
#include <cstdint>

namespace tarnel::native {

// A rectangle of the window (or of a target its size) in physical pixels from its top left;
// x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
  [[nodiscard]] long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
  [[nodiscard]] bool intersects(const PixelRect& o) const {
    return !empty() && !o.empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The pixels both rectangles hold (empty when they hold none in common).
[[nodiscard]] inline PixelRect overlap(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The smallest rectangle that holds both; an empty one adds nothing.
[[nodiscard]] inline PixelRect bounds(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

}  // namespace tarnel::native
