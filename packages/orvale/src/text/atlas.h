#pragma once

// A texture atlas of small RGBA sprites (glyphs and skin images): a CPU pixel buffer packed row by
// row, starting at 512 x 512 and doubling both sides when full, and one GPU texture uploaded when
// a draw next needs it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "orvale/math.h"
#include "orvale/texture/image.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::text::atlas {

// Names a sprite: a unique id the atlas issued (glyphs, skin images) or a texture packed by
// other callers.
struct SpriteKey {
  enum class Kind : std::uint8_t { Id, Texture };
  Kind kind = Kind::Id;
  std::uint64_t value = 0;
  std::uint8_t texture_kind = 0;  // the texture id's kind, for Texture keys

  [[nodiscard]] static constexpr SpriteKey id(std::uint64_t id) { return {Kind::Id, id, 0}; }
  [[nodiscard]] static SpriteKey texture(const tarnel::graphics::TextureId& texture);
  friend constexpr bool operator==(const SpriteKey&, const SpriteKey&) = default;
};

struct SpriteKeyHash {
  std::size_t operator()(const SpriteKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.value * 4 + static_cast<std::uint64_t>(key.kind) * 2 + key.texture_kind);
  }
};

// The largest side the atlas grows to; a sprite that fits in no atlas of that size is dropped.
inline constexpr std::uint32_t max_atlas_side = 8192;

class Atlas {
 public:
  // The first texture is made from the transparent 512 x 512 buffer with nearest filtering; the
  // filter given takes effect when the texture is re-created after a growth.
  Atlas(tarnel::graphics::RenderingBackend& backend, tarnel::graphics::FilterMode filter);
  Atlas(const Atlas&) = delete;
  Atlas& operator=(const Atlas&) = delete;
  // Deletes the texture (main thread only).
  ~Atlas();

  // Adds 1 to the last issued id and returns it.
  [[nodiscard]] std::uint64_t new_unique_id() { return ++unique_id_; }
  [[nodiscard]] std::uint64_t unique_id() const { return unique_id_; }
  void set_unique_id(std::uint64_t id) { unique_id_ = id; }

  // Packs the sprite, growing the atlas when it does not fit; a key cached again gets its new place.
  void cache_sprite(SpriteKey key, const texture::Image& sprite);
  // Where the sprite lies, in atlas pixels.
  [[nodiscard]] std::optional<math::Rect> get(SpriteKey key) const;
  // The GPU texture, uploaded (and re-created after a growth) if the pixels changed.
  [[nodiscard]] tarnel::graphics::TextureId texture();

  [[nodiscard]] const texture::Image& pixels() const { return pixels_; }
  [[nodiscard]] bool dirty() const { return dirty_; }

 private:
  void grow(SpriteKey key, const texture::Image& sprite);
  void blit(const texture::Image& sprite, std::uint32_t x, std::uint32_t y);

  tarnel::graphics::RenderingBackend* backend_;
  texture::Image pixels_;
  tarnel::graphics::TextureId texture_;
  std::unordered_map<SpriteKey, math::Rect, SpriteKeyHash> sprites_;
  std::uint64_t unique_id_ = 100000;
  std::uint32_t cursor_x_ = 0;
  std::uint32_t cursor_y_ = 0;
  std::uint32_t max_line_height_ = 0;
  bool dirty_ = false;
  tarnel::graphics::FilterMode filter_;
};

// An atlas shared between fonts and the UI behind its lock.
struct SharedAtlas {
  SharedAtlas(tarnel::graphics::RenderingBackend& backend, tarnel::graphics::FilterMode filter)
      : atlas(backend, filter) {}
  std::mutex lock;
  Atlas atlas;
};

}  // namespace orvale::text::atlas
