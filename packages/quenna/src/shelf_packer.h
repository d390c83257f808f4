#pragma once

// Packs glyph bitmaps into the atlas in shelves (rows) from the top left. Every glyph takes one
// pixel more to the right and below, so neighbours never bleed into each other when sampled.

#include <cstdint>
#include <optional>

namespace quenna::fonts {

struct AtlasPosition {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  friend constexpr bool operator==(const AtlasPosition&, const AtlasPosition&) = default;
};

class ShelfPacker {
 public:
  ShelfPacker(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  // A place for a w × h bitmap (w, h > 0), or none when the atlas has no room left.
  [[nodiscard]] std::optional<AtlasPosition> alloc(std::uint32_t w, std::uint32_t h);
  void reset() { cursor_x_ = shelf_y_ = shelf_height_ = 0; }

  [[nodiscard]] std::uint32_t cursor_x() const { return cursor_x_; }
  [[nodiscard]] std::uint32_t shelf_y() const { return shelf_y_; }
  [[nodiscard]] std::uint32_t shelf_height() const { return shelf_height_; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t cursor_x_ = 0;
  std::uint32_t shelf_y_ = 0;
  std::uint32_t shelf_height_ = 0;
};

}  // namespace quenna::fonts
