#pragma once

// Text drawn as textured rectangles cut from a glyph atlas. Each (character, pixel size) is
// rasterised once, stored as a white sprite whose alpha is the coverage, and drawn through
// `draw_texture_ex` tinted with the text colour. Sizes are logical pixels; glyphs are rasterised
// at physical pixel sizes (size x scale factor) so that text stays sharp on dense displays.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "orvale/color.h"
#include "orvale/error.h"
#include "orvale/text/atlas.h"
#include "orvale/text/font_face.h"

namespace orvale::text {

// A cached glyph: its sprite, and metrics in physical pixels at the cached size.
struct CharacterInfo {
  atlas::SpriteKey sprite_key;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;
  float advance = 0;
};

struct TextExtent {
  float width = 0;
  float height = 0;
  float offset_y = 0;  // from the top of the text to its baseline
  friend constexpr bool operator==(const TextExtent&, const TextExtent&) = default;
};

// The glyphs a font has cached, keyed by (character, size in pixels), behind their lock.
struct CharacterMap {
  std::mutex lock;
  std::unordered_map<std::uint64_t, CharacterInfo> characters;

  [[nodiscard]] static constexpr std::uint64_t key(char32_t character, std::uint16_t size) {
    return static_cast<std::uint64_t>(character) << 16 | size;
  }
};

// A font: cheap to copy, copies share the parsed font, the atlas and the cached glyphs.
class Font {
 public:
  [[nodiscard]] static std::expected<Font, error::Error> load_from_bytes(std::shared_ptr<atlas::SharedAtlas> atlas,
                                                                         std::span<const std::uint8_t> bytes);

  [[nodiscard]] bool contains(char32_t character, std::uint16_t size) const;
  // Rasterises and stores the glyph unless it is cached.
  void cache_glyph(char32_t character, std::uint16_t size) const;
  // The cached glyph (caching it first); its rectangle must be looked up after this.
  [[nodiscard]] CharacterInfo character(char32_t character, std::uint16_t size) const;
  [[nodiscard]] TextExtent measure_text(std::string_view text, std::uint16_t font_size, float scale_x,
                                        float scale_y) const;

  [[nodiscard]] const std::shared_ptr<atlas::SharedAtlas>& atlas() const { return atlas_; }

 private:
  Font(std::shared_ptr<FontFace> font, std::shared_ptr<atlas::SharedAtlas> atlas);

  std::shared_ptr<FontFace> font_;
  std::shared_ptr<atlas::SharedAtlas> atlas_;
  std::shared_ptr<CharacterMap> characters_;
};

// The built-in monospace font (DejaVu Sans Mono, embedded at build time).
[[nodiscard]] std::span<const std::uint8_t> builtin_font_bytes();

// The context's default font with its own atlas (linear filtering).
class FontsStorage {
 public:
  explicit FontsStorage(tarnel::graphics::RenderingBackend& backend);
  [[nodiscard]] const Font& default_font() const { return default_font_; }

 private:
  Font default_font_;
};

struct TextDrawParams {
  std::optional<Font> font;  // none: the default font
  std::uint16_t font_size = 20;
  float font_scale = 1.0f;
  float font_scale_aspect = 1.0f;  // horizontal stretch
  float rotation = 0.0f;           // radians
  color::Color color = color::WHITE;
};

// ceil(font size x scale factor) as a whole pixel size, at most 65535.
[[nodiscard]] std::uint16_t pixel_size(float font_size, float dpi_scale);

[[nodiscard]] TextExtent measure_text(std::string_view text, const Font* font, std::uint16_t font_size,
                                      float font_scale);
// (x, y) is the start of the baseline, logical pixels.
TextExtent draw_text_ex(std::string_view text, float x, float y, const TextDrawParams& params);
TextExtent draw_text(std::string_view text, float x, float y, float font_size, color::Color color);

}  // namespace orvale::text
