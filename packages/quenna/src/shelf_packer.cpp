#include "quenna/shelf_packer.h"

#include <algorithm>

namespace quenna::fonts {

std::optional<AtlasPosition> ShelfPacker::alloc(std::uint32_t w, std::uint32_t h) {
  // 64-bit sums: a glyph size near the 32-bit limit must not wrap around into a fit.
  const std::uint64_t gw = std::uint64_t{w} + 1;
  const std::uint64_t gh = std::uint64_t{h} + 1;
  if (cursor_x_ + gw <= width_ && shelf_y_ + std::max<std::uint64_t>(shelf_height_, gh) <= height_) {
    const AtlasPosition position{cursor_x_, shelf_y_};
    cursor_x_ += std::uint32_t(gw);
    shelf_height_ = std::max(shelf_height_, std::uint32_t(gh));
    return position;
  }
  if (gw > width_ || std::uint64_t{shelf_y_} + shelf_height_ + gh > height_) return std::nullopt;
  shelf_y_ += shelf_height_;
  shelf_height_ = std::uint32_t(gh);
  cursor_x_ = std::uint32_t(gw);
  return AtlasPosition{0, shelf_y_};
}

}  // namespace quenna::fonts
