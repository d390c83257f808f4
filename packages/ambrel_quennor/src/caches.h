#pragma once

// What the window renderer keeps across frames: fonts added to the vector context and textures made
// from images and custom paints. Each map hashes with its own random key.

#include <cstddef>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "quenna/paint.h"

namespace ambrel_quennor {

// A 64-bit hash keyed by a random value chosen when the map is made.
struct SeededHash {
  std::uint64_t seed = std::random_device{}() | (std::uint64_t{std::random_device{}()} << 32);
  [[nodiscard]] std::size_t operator()(std::uint64_t key) const {
    std::uint64_t h = (key ^ seed) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// A font as the scene knows it: the address of its bytes and the face inside them.
struct FontKey {
  std::uintptr_t address = 0;
  std::uint32_t face_index = 0;
  friend constexpr bool operator==(const FontKey&, const FontKey&) = default;
};

struct FontKeyHash {
  SeededHash hash;
  [[nodiscard]] std::size_t operator()(const FontKey& key) const {
    return hash(key.address ^ (std::uint64_t{key.face_index} << 56 | std::uint64_t{key.face_index} >> 8));
  }
};

// The vector context's font id of each font.
using FontRegistry = std::unordered_map<FontKey, std::size_t, FontKeyHash>;

struct ImageTexture {
  quenna::context::ImageId image = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An image's texture for a brush: the image's blob id and the axes on which the brush repeats it
// (bit 0 across, bit 1 down). An image drawn once and the same image repeated take two textures:
// a drawn-once image's edges are not blended with its opposite edges.
struct ImageTextureKey {
  std::uint64_t blob_id = 0;
  std::uint8_t repeat = 0;
  friend constexpr bool operator==(const ImageTextureKey&, const ImageTextureKey&) = default;
};

struct ImageTextureKeyHash {
  SeededHash hash;
  [[nodiscard]] std::size_t operator()(const ImageTextureKey& key) const {
    return hash(key.blob_id ^ (std::uint64_t{key.repeat} << 62));
  }
};

// Textures made from image brushes.
using ImageTextures = std::unordered_map<ImageTextureKey, ImageTexture, ImageTextureKeyHash>;

struct CustomTexture {
  enum class Kind : std::uint8_t { Pixels, GlTexture };
  Kind kind = Kind::Pixels;
  quenna::context::ImageId image = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t gl_texture = 0;  // for the GL texture kind
};

// Textures made for custom paints, by source id.
using CustomTextures = std::unordered_map<std::uint64_t, CustomTexture, SeededHash>;

// Textures the painter makes for what it draws (blurred shadows, gradient ramps), kept across frames
// by what they hold, with the frame each was last drawn in.
template <class Key, class Hash, std::size_t Capacity>
class KeptTextures {
 public:
  // Textures beyond this many are dropped, those unused longest first, when not drawn this frame.
  static constexpr std::size_t max_entries = Capacity;

  struct Entry {
    quenna::context::ImageId image = 0;
    std::uint64_t last_frame = 0;
  };

  // Starts a frame; what was drawn before it may be dropped. Also after a flush within a frame, when
  // the textures drawn so far are no longer needed.
  void next_frame() { frame_ += 1; }
  [[nodiscard]] std::uint64_t frame() const { return frame_; }
  [[nodiscard]] Entry* find(const Key& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    found->second.last_frame = frame_;
    return &found->second;
  }
  void insert(const Key& key, quenna::context::ImageId image) { entries_[key] = Entry{image, frame_}; }
  // The images of entries to drop so that a new one fits, removed from the cache; the caller
  // deletes their textures. None when every entry was drawn this frame: the textures stay until
  // the frame is flushed.
  [[nodiscard]] std::vector<quenna::context::ImageId> make_room() {
    std::vector<quenna::context::ImageId> dropped;
    while (entries_.size() >= max_entries) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.last_frame < frame_ &&
            (oldest == entries_.end() || it->second.last_frame < oldest->second.last_frame)) {
          oldest = it;
        }
      }
      if (oldest == entries_.end()) break;
      dropped.push_back(oldest->second.image);
      entries_.erase(oldest);
    }
    return dropped;
  }
  [[nodiscard]] bool full() const { return entries_.size() >= max_entries; }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<Key, Entry, Hash> entries_;
  std::uint64_t frame_ = 1;
};

}  // namespace ambrel_quennor
