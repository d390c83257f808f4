#pragma once

// Colour glyphs of the COLR version 0 format: coloured layers, each a glyph outline filled with a
// palette colour, composed in order into one premultiplied RGBA image.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quenna::fonts {

namespace freetype {
class Face;
}

// One colour layer: its coverage mask, placement (y down from the glyph origin) and colour.
struct ColorLayerBitmap {
  std::vector<std::uint8_t> mask;  // width × height coverage bytes, rows from the top
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A premultiplied RGBA glyph image and its placement.
struct GlyphImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

// The alpha a layer is drawn with: the palette entry's alpha scaled by the layer's own alpha.
[[nodiscard]] std::uint8_t layer_alpha(std::uint8_t palette_alpha, float alpha);

// Composes the layers in order over a transparent image covering the union of their placements.
[[nodiscard]] GlyphImage compose_color_layers(std::span<const ColorLayerBitmap> layers);

// The glyph as a COLR v0 colour glyph at pixel size `size` shifted by (offset_x, offset_y) pixels,
// or none when it is not a drawable colour glyph. `max_side` bounds the layer masks: a layer
// larger than that gives an image of its size without pixels (it cannot go into the atlas).
[[nodiscard]] std::optional<GlyphImage> rasterize_colrv0(freetype::Face& face, std::uint16_t glyph_id,
                                                         std::uint32_t size_key, float offset_x, float offset_y,
                                                         std::uint32_t max_side);

}  // namespace quenna::fonts
