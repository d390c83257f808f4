#include "quenna/fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "quenna/freetype/face.h"

namespace quenna::fonts {

using errors::QuennaError;
using errors::Result;

struct Fonts::FontSlot {
  FontData data;
  std::unique_ptr<freetype::Face> face;  // reads data.bytes, which stay in place
};

// A rasterised glyph: premultiplied RGBA pixels, or only a size when it is too large for the atlas.
struct Fonts::Bitmap {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

namespace {

// Hinted glyphs (document text) go to the nearest quarter pixel, as browsers place glyphs between
// pixels: half a step is added before the position is split into its pixel and its quarter step.
// That also keeps a position placed on a pixel and carried through 32-bit transforms, which may fall
// just short of it, on its pixel.
constexpr float hinted_position_slack = 1.0f / 8;

// Hinted glyphs are drawn as browsers draw text on screen: the partly covered pixels at their
// edges get more contrast the lighter the text colour, so that light text on a dark ground looks
// as heavy as dark text on a light one. Each luminance class has its curve from a glyph outline's
// coverage to the coverage drawn, given at the coverages of `contrast_points` and straight between
// them. They were measured by drawing stems of Liberation and DejaVu faces at quarter-pixel
// offsets in Debian's Chromium 156 (grey antialiasing, slight hinting) against FreeType's
// coverage of the same outlines.
constexpr std::array<int, 9> contrast_points{0, 32, 68, 96, 132, 160, 196, 224, 255};
constexpr std::array<std::array<int, 9>, 8> contrast_curves{{
    {0, 31, 67, 95, 128, 156, 190, 218, 255},
    {0, 32, 69, 98, 133, 160, 196, 223, 255},
    {0, 32, 71, 99, 134, 163, 198, 224, 255},
    {0, 34, 73, 101, 136, 164, 200, 225, 255},
    {0, 34, 73, 101, 137, 165, 200, 225, 255},
    {0, 35, 75, 104, 139, 165, 200, 226, 255},
    {0, 37, 79, 107, 141, 168, 201, 227, 255},
    {0, 44, 84, 112, 146, 171, 203, 227, 255},
}};

// The curves as tables of every coverage byte.
using ContrastTable = std::array<std::array<std::uint8_t, 256>, contrast_curves.size()>;
constexpr ContrastTable make_contrast_tables() {
  ContrastTable tables{};
  for (std::size_t k = 0; k < contrast_curves.size(); ++k) {
    for (int c = 0; c < 256; ++c) {
      std::size_t i = 1;
      while (contrast_points[i] < c) ++i;
      const int x0 = contrast_points[i - 1], x1 = contrast_points[i];
      const int y0 = contrast_curves[k][i - 1], y1 = contrast_curves[k][i];
      tables[k][c] = static_cast<std::uint8_t>(y0 + ((y1 - y0) * (c - x0) * 2 + (x1 - x0)) / (2 * (x1 - x0)));
    }
  }
  return tables;
}
constexpr ContrastTable contrast_tables = make_contrast_tables();

// The largest bitmap side the atlas can hold with its one-pixel gap.
constexpr std::uint32_t max_glyph_side = ATLAS_SIZE - 1;

std::uint32_t size_key_for(float pixel_size) {
  const float key = std::trunc(pixel_size * 64.0f);
  if (!(key > 0.0f)) return 0;  // also NaN
  if (key >= 4294967040.0f) return 0xFFFFFF00u;
  return static_cast<std::uint32_t>(key);
}

// The quarter-pixel step of a coordinate's fractional part: fract((v − trunc(v)) + 1), so that
// negative coordinates count from the pixel to their left.
std::uint8_t subpixel_step(float v) {
  const float shifted = (v - std::trunc(v)) + 1.0f;
  const float fraction = shifted - std::trunc(shifted);
  const float step = std::trunc(fraction * 4.0f);
  if (!(step >= 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(step, 3.0f));
}

}  // namespace

std::uint8_t contrast_class(float r, float g, float b) {
  const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  if (!(luma > 0.0f)) return 0;  // also NaN
  return static_cast<std::uint8_t>(std::min(luma * 255.0f + 0.5f, 255.0f)) >> 5;
}

std::size_t GlyphKeyHash::operator()(const GlyphKey& key) const {
  std::uint64_t h = key.font_id;
  h = h * 0x9E3779B97F4A7C15ull ^ key.size;
  h = h * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{key.contrast} << 40 | std::uint64_t{key.hinted} << 32 |
                                   std::uint64_t{key.glyph_id} << 16 | std::uint64_t{key.subpixel_x} << 8 |
                                   key.subpixel_y);
  return static_cast<std::size_t>(h ^ (h >> 29));
}

std::size_t GlyphTable::home(const GlyphKey& key) const {
  // The key's hash spread over the whole word, its top bits the slot.
  const std::uint64_t h = std::uint64_t{GlyphKeyHash{}(key)} * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
}

const GlyphTable::Slot* GlyphTable::find(const GlyphKey& key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(key);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!slot.used) return nullptr;
    if (slot.key == key) return &slot;
  }
}

void GlyphTable::insert(const GlyphKey& key, const GlyphEntry& entry, bool blank) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home(key);
  while (slots_[i].used) i = (i + 1) & mask;
  slots_[i] = Slot{key, entry, true, blank};
  used_ += 1;
  if (!blank) entries_ += 1;
}

void GlyphTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
  used_ = 0;
  entries_ = 0;
  for (const Slot& slot : old) {
    if (slot.used) insert(slot.key, slot.entry, slot.blank);
  }
}

void GlyphTable::clear() {
  std::fill(slots_.begin(), slots_.end(), Slot{});
  used_ = 0;
  entries_ = 0;
}

Fonts::Fonts(Fonts&&) noexcept = default;
Fonts& Fonts::operator=(Fonts&&) noexcept = default;
Fonts::~Fonts() = default;

Result<Fonts> Fonts::create(renderer::Renderer& renderer) {
  Fonts fonts;
  fonts.library_ = freetype::Library::create();
  if (!fonts.library_) return std::unexpected(QuennaError::font("FreeType could not be initialised"));
  auto image = renderer.create_texture(renderer::TextureType::Rgba, ATLAS_SIZE, ATLAS_SIZE,
                                       renderer::IMAGE_PREMULTIPLIED | renderer::IMAGE_GROWS_ONLY, std::nullopt);
  if (!image) return std::unexpected(std::move(image.error()));
  fonts.atlas_image_ = *image;
  fonts.atlas_.assign(std::size_t{ATLAS_SIZE} * ATLAS_SIZE * 4, 0);
  return fonts;
}

Result<std::size_t> Fonts::add_font(std::string name, std::vector<std::uint8_t> bytes, std::uint32_t face_index) {
  auto slot = std::make_unique<FontSlot>();
  slot->data = FontData{std::move(bytes), face_index};
  slot->face = freetype::Face::open(*library_, slot->data.bytes, face_index);
  if (!slot->face) return std::unexpected(QuennaError::font("Incorrect font data format"));
  const std::size_t id = fonts_.size();
  fonts_.push_back(std::move(slot));
  names_[std::move(name)] = id;
  return id;
}

std::optional<GlyphEntry> Fonts::cached_glyph(const GlyphKey& key) const {
  const GlyphTable::Slot* found = glyphs_.find(key);
  if (found == nullptr || found->blank) return std::nullopt;
  return found->entry;
}

Result<std::optional<Fonts::Bitmap>> Fonts::rasterize(std::size_t font_id, const GlyphKey& key) {
  if (font_id >= fonts_.size() || !fonts_[font_id]) {
    return std::unexpected(QuennaError::font("Font " + std::to_string(font_id) + " not found"));
  }
  freetype::Face* face = fonts_[font_id]->face.get();
  if (face == nullptr) return std::unexpected(QuennaError::font("Failed to parse font"));
  const float offset_x = key.subpixel_x * 0.25f;
  const float offset_y = key.subpixel_y * 0.25f;

  if (std::optional<GlyphImage> color =
          rasterize_colrv0(*face, key.glyph_id, key.size, offset_x, offset_y, max_glyph_side)) {
    return Bitmap{std::move(color->rgba), color->width, color->height, color->left, color->top};
  }

  std::optional<freetype::CoverageMask> mask =
      face->render_mask(key.glyph_id, key.size, offset_x, offset_y, max_glyph_side, key.hinted);
  if (!mask || mask->width == 0 || mask->height == 0) return std::nullopt;
  Bitmap bitmap{{}, mask->width, mask->height, mask->left, mask->top};
  if (!mask->oversized()) {
    // Premultiplied white: every coverage byte c becomes (c, c, c, c).
    bitmap.rgba.resize(mask->coverage.size() * 4);
    const std::array<std::uint8_t, 256>* contrast =
        key.hinted ? &contrast_tables[std::min<std::size_t>(key.contrast, contrast_tables.size() - 1)] : nullptr;
    for (std::size_t i = 0; i < mask->coverage.size(); ++i) {
      const std::uint8_t c = mask->coverage[i];
      std::memset(bitmap.rgba.data() + i * 4, contrast != nullptr ? (*contrast)[c] : c, 4);
    }
  }
  return bitmap;
}

void Fonts::reset_atlas() {
  glyphs_.clear();
  packer_.reset();
  std::fill(atlas_.begin(), atlas_.end(), std::uint8_t{0});
  generation_ += 1;
}

std::vector<std::uint8_t> Fonts::sub_texture_region(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                    std::uint32_t height) const {
  std::vector<std::uint8_t> region(std::size_t{width} * height * 4);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::size_t source = (std::size_t{y} + row) * ATLAS_SIZE * 4 + std::size_t{x} * 4;
    std::memcpy(region.data() + std::size_t{row} * width * 4, atlas_.data() + source, std::size_t{width} * 4);
  }
  return region;
}

Result<> Fonts::upload(renderer::Renderer& renderer, const Bitmap& bitmap, AtlasPosition position) {
  const std::size_t row_bytes = std::size_t{bitmap.width} * 4;
  for (std::uint32_t row = 0; row < bitmap.height; ++row) {
    const std::size_t target = (std::size_t{position.y} + row) * ATLAS_SIZE * 4 + std::size_t{position.x} * 4;
    std::memcpy(atlas_.data() + target, bitmap.rgba.data() + row * row_bytes, row_bytes);
  }
  // The bitmap's rows are the region just written, in the layout the texture update takes.
  auto uploaded =
      renderer.update_texture(atlas_image_, position.x, position.y, bitmap.width, bitmap.height, bitmap.rgba);
  if (!uploaded) return std::unexpected(QuennaError::texture(errors::to_string(uploaded.error())));
  return {};
}

Result<std::size_t> Fonts::layout_glyphs_by_id(renderer::Renderer& renderer, std::size_t font_id,
                                               std::span<const PositionedGlyph> glyphs, float pixel_size,
                                               std::vector<GlyphRect>& out, bool hinted, std::uint8_t contrast) {
  out.clear();
  const std::uint32_t size_key = size_key_for(pixel_size);
  constexpr float atlas = float(ATLAS_SIZE);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const float slack = hinted ? hinted_position_slack : 0.0f;
    const float gx = glyphs[i].x + slack;
    const float gy = glyphs[i].y + slack;
    const PositionedGlyph glyph{gx, gy, glyphs[i].id};
    const GlyphKey key{font_id,          size_key, glyph.id, subpixel_step(glyph.x), subpixel_step(glyph.y),
                       hinted, hinted ? contrast : std::uint8_t{0}};
    GlyphEntry entry;
    if (const GlyphTable::Slot* found = glyphs_.find(key)) {
      if (found->blank) continue;
      entry = found->entry;
    } else {
      auto bitmap = rasterize(font_id, key);
      if (!bitmap) return std::unexpected(std::move(bitmap.error()));
      if (!*bitmap) {  // no visible pixels: nothing drawn, nothing put in the atlas
        glyphs_.insert(key, {}, true);
        continue;
      }
      std::optional<AtlasPosition> position = packer_.alloc((*bitmap)->width, (*bitmap)->height);
      if (!position) {
        // Draw what this call laid out against the atlas as it is before making room.
        if (!out.empty()) return i;
        if (auto flushed = renderer.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
        reset_atlas();
        position = packer_.alloc((*bitmap)->width, (*bitmap)->height);
        if (!position || (*bitmap)->rgba.empty()) {
          return std::unexpected(QuennaError::font("Glyph too large for atlas"));
        }
      }
      if (auto uploaded = upload(renderer, **bitmap, *position); !uploaded) {
        return std::unexpected(std::move(uploaded.error()));
      }
      entry = {position->x, position->y, (*bitmap)->width, (*bitmap)->height, (*bitmap)->left, (*bitmap)->top};
      glyphs_.insert(key, entry, false);
    }
    GlyphRect rect;
    rect.s0 = float(entry.x) / atlas;
    rect.t0 = float(entry.y) / atlas;
    rect.s1 = float(entry.x + entry.width) / atlas;
    rect.t1 = float(entry.y + entry.height) / atlas;
    rect.x0 = std::floor(glyph.x) + float(entry.left);
    rect.y0 = std::floor(glyph.y) + float(entry.top);
    rect.x1 = rect.x0 + float(entry.width);
    rect.y1 = rect.y0 + float(entry.height);
    out.push_back(rect);
  }
  return glyphs.size();
}

}  // namespace quenna::fonts
