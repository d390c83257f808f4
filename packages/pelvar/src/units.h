#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>

// Units of the text-layout engine. Every length is in device pixels (the caller multiplies CSS pixels by
// its scale before handing them in, or lets a layout do it through its scale); every text position is a
// UTF-8 byte offset into the text the layout was built from.
namespace pelvar {

// A UTF-8 byte offset into a layout's or an editor's text.
struct ByteOffset {
  std::size_t value = 0;

  friend constexpr auto operator<=>(ByteOffset, ByteOffset) = default;
};

// A half-open range of UTF-8 byte offsets [start, end).
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  [[nodiscard]] constexpr std::size_t length() const { return end > start ? end - start : 0; }
  [[nodiscard]] constexpr bool empty() const { return end <= start; }
  [[nodiscard]] constexpr bool contains(std::size_t offset) const { return offset >= start && offset < end; }
  [[nodiscard]] constexpr bool intersects(ByteRange other) const {
    return std::max(start, other.start) < std::min(end, other.end);
  }
  friend constexpr bool operator==(ByteRange, ByteRange) = default;
};

// An axis-aligned rectangle in device pixels, y growing downwards.
struct Rect {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;

  [[nodiscard]] constexpr float width() const { return x1 - x0; }
  [[nodiscard]] constexpr float height() const { return y1 - y0; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace pelvar
