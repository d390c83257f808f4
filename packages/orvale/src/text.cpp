/*
 * Turns UTF-8 text into textured quads, one per character. A Font rasterises a character at a
 * pixel size on first use, puts the picture in its atlas and the metrics in its character map, and
 * later calls read both. Measuring and drawing walk the text alike, in physical pixels, and divide
 * by the DPI scale for their results. Atlas and character map have a lock each, and no code here
 * holds both at once.
 */
#include "orvale/text.h"

#include <cmath>
#include <limits>

#include "kestrin_common/fatal.h"
#include "kestrin_common/utf8.h"
#include "orvale/context.h"
#include "orvale/texture.h"
#include "orvale/thread_assert.h"
#include "tarnel/window.h"

namespace orvale::text {

namespace detail {
// Written at build time from the Debian font file (see the library's CMakeLists.txt).
extern const std::uint8_t builtin_font_data[];
extern const std::size_t builtin_font_size;
}  // namespace detail

using kestrin_common::fatal;

namespace {

constexpr float float_max = std::numeric_limits<float>::max();

// Calls `visit` with every Unicode scalar value of the UTF-8 text, in order.
template <class Visit>
void for_each_character(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const auto decoded = kestrin_common::decode_utf8_scalar(text);
    visit(decoded.scalar);
    // The loop ends only because each decoded length shortens the text, so the length must be at
    // least 1.
    text.remove_prefix(decoded.length);
  }
}

texture::Image coverage_to_rgba(const RasterizedGlyph& glyph) {
  texture::Image image = texture::Image::empty(glyph.width, glyph.height);
  for (std::size_t i = 0; i < glyph.coverage.size(); ++i) {
    // White with the coverage as alpha: coverage 128 at pixel 2 fills bytes 8 to 11 with 255, 255,
    // 255, 128.
    image.bytes[4 * i] = 255;
    image.bytes[4 * i + 1] = 255;
    image.bytes[4 * i + 2] = 255;
    image.bytes[4 * i + 3] = glyph.coverage[i];
  }
  return image;
}

math::Rect sprite_rect(atlas::SharedAtlas& shared, atlas::SpriteKey key) {
  const std::lock_guard guard(shared.lock);
  const auto rect = shared.atlas.get(key);
  if (!rect) fatal("a cached glyph has no rectangle in its atlas");
  return *rect;
}

}  // namespace

std::span<const std::uint8_t> builtin_font_bytes() { return {detail::builtin_font_data, detail::builtin_font_size}; }

std::uint16_t pixel_size(float font_size, float dpi_scale) {
  // Rounds up to whole physical pixels: 13 at a DPI scale of 1.5 is 19.5 and gives 20.
  const float size = std::ceil(font_size * dpi_scale);
  // Written as a negation so that NaN also gives 0. The range checks come before the cast, which
  // is undefined for values that do not fit.
  if (!(size > 0.0f)) return 0;
  if (size >= 65535.0f) return 65535;
  return static_cast<std::uint16_t>(size);
}

Font::Font(std::shared_ptr<FontFace> font, std::shared_ptr<atlas::SharedAtlas> atlas)
    : font_(std::move(font)), atlas_(std::move(atlas)), characters_(std::make_shared<CharacterMap>()) {}

std::expected<Font, error::Error> Font::load_from_bytes(std::shared_ptr<atlas::SharedAtlas> atlas,
                                                       std::span<const std::uint8_t> bytes) {
  auto face = FontFace::parse(bytes);
  if (!face) return std::unexpected(error::UnknownError{std::move(face.error())});
  return Font(std::move(*face), std::move(atlas));
}

bool Font::contains(char32_t character, std::uint16_t size) const {
  const std::lock_guard guard(characters_->lock);
  return characters_->characters.contains(CharacterMap::key(character, size));
}

void Font::cache_glyph(char32_t character, std::uint16_t size) const {
  if (contains(character, size)) return;
  const std::uint32_t glyph = font_->glyph_index(character);
  // Rasterising runs with no lock held. Two callers that miss the same character at once both get
  // here, and the later entry replaces the earlier one in the map.
  const RasterizedGlyph raster = font_->rasterize(glyph, static_cast<float>(size));
  std::uint64_t id = 0;
  {
    const std::lock_guard guard(atlas_->lock);
    id = atlas_->atlas.new_unique_id();
  }
  const texture::Image sprite = coverage_to_rgba(raster);
  {
    const std::lock_guard guard(atlas_->lock);
    // The sprite goes in before the map entry, so whoever finds the character also finds its
    // rectangle; a missing one stops the program.
    atlas_->atlas.cache_sprite(atlas::SpriteKey::id(id), sprite);
  }
  const std::lock_guard guard(characters_->lock);
  characters_->characters.insert_or_assign(
      CharacterMap::key(character, size),
      CharacterInfo{atlas::SpriteKey::id(id), raster.offset_x, raster.offset_y, raster.advance});
}

CharacterInfo Font::character(char32_t character, std::uint16_t size) const {
  // The lock is released when the lambda returns, which leaves cache_glyph free to take it. The
  // result is a copy, so it does not depend on the map afterwards.
  const auto find = [&]() -> std::optional<CharacterInfo> {
    const std::lock_guard guard(characters_->lock);
    const auto found = characters_->characters.find(CharacterMap::key(character, size));
    if (found == characters_->characters.end()) return std::nullopt;
    return found->second;
  };
  if (auto info = find()) return *info;
  cache_glyph(character, size);
  if (auto info = find()) return *info;
  fatal("a cached glyph is missing from its font's characters");
}

TextExtent Font::measure_text(std::string_view text, std::uint16_t font_size, float scale_x, float scale_y) const {
  // Without this return, the limits below would keep their start values and the height would come
  // out as minus infinity.
  if (text.empty()) return {};
  const float dpi = tarnel::window::dpi_scale();
  const std::uint16_t size = pixel_size(font_size, dpi);
  float width = 0;
  float min_y = float_max;
  float max_y = -float_max;
  for_each_character(text, [&](char32_t c) {
    const CharacterInfo info = character(c, size);
    const math::Rect rect = sprite_rect(*atlas_, info.sprite_key);
    const float offset_y = static_cast<float>(info.offset_y) * scale_y;
    width += info.advance * scale_x;
    min_y = std::min(min_y, offset_y);
    // Offsets count upwards from the baseline. A glyph 24 high with offset -4 reaches from -4 to
    // 20; at a DPI scale of 2 that is a height of 12 with the top 10 above the baseline.
    max_y = std::max(max_y, rect.h * scale_y + offset_y);
  });
  return {width / dpi, (max_y - min_y) / dpi, max_y / dpi};
}

FontsStorage::FontsStorage(tarnel::graphics::RenderingBackend& backend)
    : default_font_([&] {
        auto atlas = std::make_shared<atlas::SharedAtlas>(backend, tarnel::graphics::FilterMode::Linear);
        auto font = Font::load_from_bytes(std::move(atlas), builtin_font_bytes());
        if (!font) fatal("the built-in font does not load: " + error::to_string(font.error()));
        return std::move(*font);
      }()) {}

TextExtent measure_text(std::string_view text, const Font* font, std::uint16_t font_size, float font_scale) {
  if (font == nullptr) {
    // Only the default font lives in the context, so the thread check is needed only on this
    // branch.
    thread_assert::same_thread();
    font = &get_context().fonts_storage.default_font();
  }
  return font->measure_text(text, font_size, font_scale, font_scale);
}

TextExtent draw_text_ex(std::string_view text, float x, float y, const TextDrawParams& params) {
  if (text.empty()) return {};
  thread_assert::same_thread();
  Context& context = get_context();
  const Font& font = params.font ? *params.font : context.fonts_storage.default_font();
  const float dpi = tarnel::window::dpi_scale();
  const float rotation = params.rotation;
  const float sin = std::sin(rotation);
  const float cos = std::cos(rotation);
  const float scale_x = params.font_scale * params.font_scale_aspect;
  const float scale_y = params.font_scale;
  const std::uint16_t size = pixel_size(params.font_size, dpi);
  float total = 0;
  float min_y = float_max;
  float max_y = -float_max;

  for_each_character(text, [&](char32_t c) {
    const CharacterInfo info = font.character(c, size);
    math::Rect glyph;
    tarnel::graphics::TextureId atlas_texture;
    {
      // Rectangle and texture id are read under one lock so that they belong together, and the
      // lock is released before the quad is drawn.
      const std::lock_guard guard(font.atlas()->lock);
      const auto rect = font.atlas()->atlas.get(info.sprite_key);
      if (!rect) fatal("a cached glyph has no rectangle in its atlas");
      glyph = *rect;
      atlas_texture = font.atlas()->atlas.texture();
    }
    const float offset_x = static_cast<float>(info.offset_x) * scale_x;
    const float offset_y = static_cast<float>(info.offset_y) * scale_y;
    const float w = glyph.w * scale_x;
    const float h = glyph.h * scale_y;
    // The glyph's corner is turned around the text origin (x, y) by hand. With rotation 0, y =
    // 100, h = 24, offset_y = -4 and a DPI scale of 2, dest_y is 100 - 20 / 2 = 90. At a quarter
    // turn the advance moves into dest_y and the text runs down.
    const float dest_x = x + ((offset_x + total) * cos + (h + offset_y) * sin) / dpi;
    const float dest_y = y + ((offset_x + total) * sin + (-h - offset_y) * cos) / dpi;
    texture::DrawTextureParams draw;
    draw.dest_size = math::Vec2{w / dpi, h / dpi};
    draw.source = glyph;
    draw.rotation = rotation;
    // The pivot is the quad's own corner, which is already in its turned place, so the quad turns
    // without moving away from it.
    draw.pivot = math::Vec2{dest_x, dest_y};
    texture::draw_texture_ex(texture::Texture2D::unmanaged(atlas_texture), dest_x, dest_y, params.color, draw);
    max_y = std::max(max_y, h + offset_y);
    // Added after the quad is placed, since the advance belongs to the next character.
    total += info.advance * scale_x;
    min_y = std::min(min_y, offset_y);
  });
  // The extent is that of the unrotated text, whatever the rotation.
  return {total / dpi, (max_y - min_y) / dpi, max_y / dpi};
}

TextExtent draw_text(std::string_view text, float x, float y, float font_size, color::Color color) {
  std::uint16_t size = 0;
  // The fraction is cut off before the DPI scale applies: 20.7 becomes 20, and at a scale of 1.5
  // the glyphs are 30 pixels. Zero, negative sizes and NaN stay 0, and large ones stop at 65535.
  if (font_size > 0.0f) size = font_size >= 65535.0f ? 65535 : static_cast<std::uint16_t>(font_size);
  TextDrawParams params;
  params.font_size = size;
  params.color = color;
  return draw_text_ex(text, x, y, params);
}

}  // namespace orvale::text
