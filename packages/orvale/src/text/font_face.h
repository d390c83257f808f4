#pragma once

// The font rasteriser: parses a TrueType font and rasterises one glyph at a pixel size to an 8-bit
// coverage bitmap with its metrics. Built on FreeType (text/freetype/); nothing else includes its
// headers.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvale::text {

struct RasterizedGlyph {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int32_t offset_x = 0;  // left edge of the bitmap relative to the pen position
  std::int32_t offset_y = 0;  // bottom edge of the bitmap relative to the baseline, upwards
  float advance = 0;          // horizontal pen advance
  std::vector<std::uint8_t> coverage;  // width x height values, rows top to bottom
};

// Glyphs larger than this many pixels on a side are rasterised as nothing (their advance stays).
inline constexpr std::uint32_t max_glyph_side = 4096;

class FontFace {
 public:
  // Parses face 0 of the font file (the bytes are copied).
  [[nodiscard]] static std::expected<std::shared_ptr<FontFace>, std::string> parse(std::span<const std::uint8_t> bytes);
  virtual ~FontFace() = default;

  // The glyph of a character, or 0 (the missing glyph) when the font has none.
  [[nodiscard]] virtual std::uint32_t glyph_index(char32_t character) = 0;
  // Thread-safe: one glyph at a time per face.
  [[nodiscard]] virtual RasterizedGlyph rasterize(std::uint32_t glyph, float pixel_size) = 0;
};

}  // namespace orvale::text
