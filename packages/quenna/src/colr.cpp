/*
 * Builds a colour glyph by rendering each recorded layer's outline to a coverage mask, pairing it
 * with a palette colour, and blending the masks bottom to top into one premultiplied image. The
 * rasterizer turns face data into layer bitmaps, and the composer needs nothing but those bitmaps.
 * Layer colours stay unpremultiplied until the blend, where alpha and coverage are multiplied in
 * together.
 */
#include "quenna/colr.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quenna/freetype/face.h"

namespace quenna::fonts {

namespace {

// A layer with this palette index names no palette entry, so it must be tested before the bounds
// check, which would otherwise reject the glyph.
constexpr std::uint16_t foreground_index = 0xFFFF;

// The destination is already premultiplied and the source is not, so only the source is multiplied
// by `sa`. Adding 127 rounds each division to nearest: destination 200, source 100 and `sa` 51
// give 160 + 20 = 180.
std::uint32_t blend_channel(std::uint32_t destination, std::uint32_t source, std::uint32_t sa) {
  const std::uint32_t ia = 255 - sa;
  return std::min<std::uint32_t>(255, (ia * destination + 127) / 255 + (source * sa + 127) / 255);
}

}  // namespace

// NaN counts as 0, because clamp would pass it on to the integer conversion. A palette alpha of
// 128 with a layer alpha of 0.5 scales by 128 and gives 64.
std::uint8_t layer_alpha(std::uint8_t palette_alpha, float alpha) {
  const float clamped = std::clamp(std::isnan(alpha) ? 0.0f : alpha, 0.0f, 1.0f);
  const auto scaled = std::min<std::uint32_t>(255, static_cast<std::uint32_t>(std::lround(clamped * 255.0f)));
  return static_cast<std::uint8_t>((std::uint32_t{palette_alpha} * scaled + 127) / 255);
}

GlyphImage compose_color_layers(std::span<const ColorLayerBitmap> layers) {
  GlyphImage image;
  if (layers.empty()) return image;
  // 64-bit bounds keep `left + width` from overflowing near the ends of the 32-bit range. The
  // starting extremes are replaced by the first layer, hence the early return for an empty list.
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  for (const ColorLayerBitmap& layer : layers) {
    left = std::min<std::int64_t>(left, layer.left);
    top = std::min<std::int64_t>(top, layer.top);
    right = std::max<std::int64_t>(right, std::int64_t{layer.left} + layer.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{layer.top} + layer.height);
  }
  image.left = static_cast<std::int32_t>(left);
  image.top = static_cast<std::int32_t>(top);
  image.width = static_cast<std::uint32_t>(right - left);
  image.height = static_cast<std::uint32_t>(bottom - top);
  image.rgba.assign(std::size_t{image.width} * image.height * 4, 0);

  for (const ColorLayerBitmap& layer : layers) {
    // Not negative, as `left` and `top` are the minima over the layers.
    const auto ox = static_cast<std::size_t>(layer.left - left);
    const auto oy = static_cast<std::size_t>(layer.top - top);
    for (std::uint32_t y = 0; y < layer.height; ++y) {
      for (std::uint32_t x = 0; x < layer.width; ++x) {
        const std::uint32_t m = layer.mask[std::size_t{y} * layer.width + x];
        if (m == 0) continue;
        const std::uint32_t sa = (std::uint32_t{layer.a} * m + 127) / 255;
        std::uint8_t* d = image.rgba.data() + ((oy + y) * image.width + ox + x) * 4;
        d[0] = static_cast<std::uint8_t>(blend_channel(d[0], layer.r, sa));
        d[1] = static_cast<std::uint8_t>(blend_channel(d[1], layer.g, sa));
        d[2] = static_cast<std::uint8_t>(blend_channel(d[2], layer.b, sa));
        // Alpha takes `sa` itself as its source term, so the colour channels stay premultiplied by
        // the same coverage.
        d[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, sa + ((255 - sa) * d[3] + 127) / 255));
      }
    }
  }
  return image;
}

std::optional<GlyphImage> rasterize_colrv0(freetype::Face& face, std::uint16_t glyph_id, std::uint32_t size_key,
                                           float offset_x, float offset_y, std::uint32_t max_side) {
  const std::optional<std::vector<freetype::ColrLayer>> recorded = face.colr_layers(glyph_id);
  if (!recorded) return std::nullopt;
  const std::optional<std::span<const freetype::PaletteColor>> palette = face.palette0();
  if (!palette) return std::nullopt;

  std::vector<ColorLayerBitmap> layers;
  for (const freetype::ColrLayer& layer : *recorded) {
    std::optional<freetype::CoverageMask> mask = face.render_mask(layer.glyph_id, size_key, offset_x, offset_y, max_side);
    if (!mask) return std::nullopt;  // a layer without an outline spoils the whole glyph
    // This returns at the first oversized layer, so the size is that layer's and not the union of
    // them all.
    if (mask->oversized()) {
      // Too large for the atlas: report the size only, so that placing it fails as for any glyph.
      return GlyphImage{{}, mask->width, mask->height, mask->left, mask->top};
    }
    freetype::PaletteColor color{255, 255, 255, 255};
    if (layer.palette_index != foreground_index) {
      if (layer.palette_index >= palette->size()) return std::nullopt;
      color = (*palette)[layer.palette_index];
    }
    // An empty mask adds no pixels and would only stretch the union. The palette index is checked
    // first, so a bad one refuses the glyph even on an empty layer.
    if (mask->width == 0 || mask->height == 0) continue;
    ColorLayerBitmap bitmap;
    bitmap.mask = std::move(mask->coverage);
    bitmap.left = mask->left;
    bitmap.top = mask->top;
    bitmap.width = mask->width;
    bitmap.height = mask->height;
    bitmap.r = color.red;
    bitmap.g = color.green;
    bitmap.b = color.blue;
    bitmap.a = layer_alpha(color.alpha, layer.alpha);
    layers.push_back(std::move(bitmap));
  }
  if (layers.empty()) return std::nullopt;
  GlyphImage image = compose_color_layers(layers);
  // Layers that each fit can still span too much together: two 40 wide masks placed 50 apart make
  // an image 90 wide. The size is kept and the pixels dropped.
  if (image.width > max_side || image.height > max_side) image.rgba.clear();
  return image;
}

}  // namespace quenna::fonts
