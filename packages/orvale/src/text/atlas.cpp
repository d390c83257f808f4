/*
 * Packs small RGBA sprites into one CPU pixel buffer and mirrors it in a GPU texture. Caching a
 * sprite writes its pixels, records its rectangle under its key and marks the buffer dirty; the
 * upload waits for a call to texture(), so many sprites can share one. Sprites fill a row from
 * left to right, then a new row starts below the tallest of them. Growth packs everything again,
 * so a rectangle fetched before a sprite is cached may be stale afterwards.
 */
#include "orvale/text/atlas.h"

#include <cstring>
#include <utility>
#include <vector>

#include "orvale/thread_assert.h"
#include "tarnel/log.h"

namespace orvale::text::atlas {

using namespace tarnel::graphics;

SpriteKey SpriteKey::texture(const TextureId& texture) {
  // The last field keeps equal numbers apart: managed index 5 gives 1, a raw texture named 5 gives
  // 2 or more, and issued ids use 0.
  if (texture.is_managed()) return {Kind::Texture, texture.index(), 1};
  return {Kind::Texture, texture.raw().value, static_cast<std::uint8_t>(2 + static_cast<int>(texture.raw().kind))};
}

Atlas::Atlas(RenderingBackend& backend, FilterMode filter)
    : backend_(&backend), pixels_(texture::Image::empty(512, 512)), filter_(filter) {
  texture_ = backend.new_texture_from_rgba8(pixels_.width, pixels_.height, pixels_.bytes);
  backend.texture_set_filter(texture_, FilterMode::Nearest, MipmapFilter::None);
}

Atlas::~Atlas() {
  thread_assert::same_thread();
  backend_->delete_texture(texture_);
}

void Atlas::cache_sprite(SpriteKey key, const texture::Image& sprite) {
  const std::uint32_t w = sprite.width;
  const std::uint32_t h = sprite.height;
  std::uint32_t x = 0;
  // In an empty row a sprite 10 wide lands at x 2 and moves the cursor to 14, so the next starts
  // at 16. The gap keeps linear filtering from blending neighbours.
  if (cursor_x_ + w < pixels_.width) {
    max_line_height_ = std::max(max_line_height_, h);
    x = cursor_x_ + 2;
    cursor_x_ += w + 4;
  } else {
    cursor_y_ += max_line_height_ + 4;
    cursor_x_ = w + 2;
    max_line_height_ = h;
    x = 2;
  }
  const std::uint32_t y = cursor_y_;

  if (x + w > pixels_.width || y + h > pixels_.height) {
    grow(key, sprite);
    return;
  }
  dirty_ = true;
  blit(sprite, x, y);
  sprites_[key] = math::Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

void Atlas::grow(SpriteKey key, const texture::Image& sprite) {
  const std::uint32_t width = pixels_.width * 2u;
  const std::uint32_t height = pixels_.height * 2u;
  if (width > max_atlas_side || height > max_atlas_side) {
    // Far beyond any text drawn here: keep a place-holder so that lookups still succeed.
    tarnel::log::__private_api_log_lit("atlas is full: a " + std::to_string(sprite.width) + "x" +
                                       std::to_string(sprite.height) + " sprite is drawn as nothing");
    sprites_[key] = math::Rect{0, 0, 0, 0};
    return;
  }
  // The old rectangles are saved because they address the old pixels, from which each sprite is
  // cut below. Caching may call grow again; the local copies keep this loop valid.
  std::vector<std::pair<SpriteKey, math::Rect>> taken(sprites_.begin(), sprites_.end());
  sprites_.clear();
  cursor_x_ = 0;
  cursor_y_ = 0;
  max_line_height_ = 0;
  const texture::Image old = std::exchange(
      pixels_, texture::Image::empty(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)));
  for (const auto& [old_key, rect] : taken) cache_sprite(old_key, old.sub_image(rect));
  cache_sprite(key, sprite);
}

void Atlas::blit(const texture::Image& sprite, std::uint32_t x, std::uint32_t y) {
  const std::size_t row_bytes = std::size_t{sprite.width} * 4;
  for (std::uint32_t row = 0; row < sprite.height; ++row) {
    std::memcpy(pixels_.bytes.data() + ((std::size_t{y} + row) * pixels_.width + x) * 4,
                sprite.bytes.data() + row * row_bytes, row_bytes);
  }
}

std::optional<math::Rect> Atlas::get(SpriteKey key) const {
  const auto found = sprites_.find(key);
  if (found == sprites_.end()) return std::nullopt;
  return found->second;
}

TextureId Atlas::texture() {
  if (!dirty_) return texture_;
  dirty_ = false;
  const TextureSize size = backend_->texture_size(texture_);
  // A growth replaces the texture, so an id returned earlier must not be kept across calls.
  if (size.width != pixels_.width || size.height != pixels_.height) {
    backend_->delete_texture(texture_);
    texture_ = backend_->new_texture_from_rgba8(pixels_.width, pixels_.height, pixels_.bytes);
    backend_->texture_set_filter(texture_, filter_, MipmapFilter::None);
  }
  backend_->texture_update(texture_, pixels_.bytes);
  return texture_;
}

}  // namespace orvale::text::atlas
