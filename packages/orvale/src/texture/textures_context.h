#pragma once

// The slot map of managed textures and their deferred deletion: a texture whose last handle went
// away is deleted at the end of that frame, after its draw calls have been issued.

#include <cstdint>
#include <optional>
#include <vector>

#include "tarnel/graphics/rendering_backend.h"

namespace orvale::texture {

// A slot index and the version the slot had when the key was issued.
struct TextureSlotKey {
  std::uint32_t version = 0;
  std::uint32_t index = 0;
  friend constexpr bool operator==(const TextureSlotKey&, const TextureSlotKey&) = default;
};

class TexturesContext {
 public:
  TexturesContext();

  [[nodiscard]] TextureSlotKey store_texture(tarnel::graphics::TextureId texture);
  // The texture of a live key; nothing for a stale key.
  [[nodiscard]] std::optional<tarnel::graphics::TextureId> texture(TextureSlotKey key) const;
  // Called when the last managed handle of the key is dropped.
  void schedule_removed(TextureSlotKey key);
  // Deletes every texture scheduled for removal and frees its slot.
  void garbage_collect(tarnel::graphics::RenderingBackend& backend);

  // Number of live textures.
  [[nodiscard]] std::size_t len() const { return count_; }

 private:
  struct Slot {
    std::optional<tarnel::graphics::TextureId> value;
    std::uint32_t version = 0;
    std::optional<std::uint32_t> next_free;
  };

  std::vector<Slot> slots_;
  std::optional<std::uint32_t> free_head_;
  std::size_t count_ = 0;
  std::vector<TextureSlotKey> removed_;
};

}  // namespace orvale::texture
