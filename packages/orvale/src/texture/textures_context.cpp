/*
 * Hands out versioned keys for texture ids and recycles their slots through a chain of free slots
 * linked by next_free. A key stays valid until garbage_collect raises its slot's version, so
 * scheduling alone leaves the texture readable. A reused slot keeps the raised version, and older
 * keys to the same index then find nothing.
 */
#include "orvale/texture/textures_context.h"

namespace orvale::texture {

TexturesContext::TexturesContext() {
  // Slot 0 is reserved: no key ever names it.
  slots_.push_back(Slot{std::nullopt, 1, std::nullopt});
  removed_.reserve(200);
}

TextureSlotKey TexturesContext::store_texture(tarnel::graphics::TextureId texture) {
  std::uint32_t index = 0;
  if (free_head_) {
    index = *free_head_;
    free_head_ = slots_[index].next_free;
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{});
  }
  Slot& slot = slots_[index];
  slot.value = texture;
  slot.next_free.reset();
  ++count_;
  return TextureSlotKey{slot.version, index};
}

std::optional<tarnel::graphics::TextureId> TexturesContext::texture(TextureSlotKey key) const {
  if (key.index == 0 || key.index >= slots_.size()) return std::nullopt;
  const Slot& slot = slots_[key.index];
  if (slot.version != key.version) return std::nullopt;
  return slot.value;
}

void TexturesContext::schedule_removed(TextureSlotKey key) { removed_.push_back(key); }

void TexturesContext::garbage_collect(tarnel::graphics::RenderingBackend& backend) {
  for (const TextureSlotKey key : removed_) {
    if (key.index == 0 || key.index >= slots_.size()) continue;
    Slot& slot = slots_[key.index];
    // A key scheduled twice is skipped the second time, because its first removal raised the
    // version; otherwise the slot would enter the free chain twice.
    if (slot.version != key.version) continue;
    if (slot.value) backend.delete_texture(*slot.value);
    slot.value.reset();
    slot.next_free = free_head_;
    free_head_ = key.index;
    ++slot.version;
    --count_;
  }
  removed_.clear();
}

}  // namespace orvale::texture
