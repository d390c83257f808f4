/*
 * Opens font faces over bytes held by the caller, renders glyph outlines as tightly packed
 * coverage masks, and reads colour layers and the first palette. FreeType handles are kept as
 * untyped pointers and cast back on use. Rendering sets the face's size first, then loads into the
 * face's single glyph slot, which each load overwrites, so pixels are copied out before returning.
 * A Library must outlive its faces, because shutting FreeType down destroys them too.
 */
#include "quenna/freetype/face.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_OUTLINE_H

namespace quenna::fonts::freetype {

namespace {

FT_Library as_library(void* p) { return static_cast<FT_Library>(p); }
FT_Face as_face(void* p) { return static_cast<FT_Face>(p); }

// Pixels from 26.6 fixed point, rounded outwards the way FreeType's renderer sizes its bitmap.
FT_Pos floor_pixel(FT_Pos v) { return v & ~FT_Pos{63}; }
// Whole pixels stay put and negatives round up: 64 stays 64, 65 becomes 128, -10 becomes 0.
FT_Pos ceil_pixel(FT_Pos v) { return (v + 63) & ~FT_Pos{63}; }

}  // namespace

std::unique_ptr<Library> Library::create() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  auto result = std::unique_ptr<Library>(new Library());
  result->library_ = library;
  return result;
}

Library::~Library() {
  if (library_ != nullptr) FT_Done_FreeType(as_library(library_));
}

std::unique_ptr<Face> Face::open(const Library& library, std::span<const std::uint8_t> bytes, std::uint32_t index) {
  // FreeType reads the bits above the low 16 as a named-instance number, so larger indices are
  // refused.
  if (bytes.empty() || index > 0xFFFF) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(as_library(library.handle()), bytes.data(), static_cast<FT_Long>(bytes.size()),
                         static_cast<FT_Long>(index), &face) != 0) {
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face)) {  // bitmap-only fonts have no outlines to draw at any size
    FT_Done_Face(face);
    return nullptr;
  }
  auto result = std::unique_ptr<Face>(new Face());
  result->face_ = face;
  return result;
}

Face::~Face() {
  if (face_ != nullptr) FT_Done_Face(as_face(face_));
}

// At 72 dpi a point is a pixel, so key 1024 means 16 pixels. Zero is refused because it marks "no
// size set"; a failure restores that mark, so the next call asks FreeType again.
bool Face::set_size(std::uint32_t size_key) {
  if (size_key == 0) return false;
  if (size_key == size_key_) return true;
  if (FT_Set_Char_Size(as_face(face_), 0, static_cast<FT_F26Dot6>(size_key), 72, 72) != 0) {
    size_key_ = 0;
    return false;
  }
  size_key_ = size_key;
  return true;
}

std::optional<CoverageMask> Face::render_mask(std::uint16_t glyph_id, std::uint32_t size_key, float offset_x,
                                              float offset_y, std::uint32_t max_side, bool hinted) {
  if (!set_size(size_key)) return CoverageMask{};
  FT_Face face = as_face(face_);
  // Embedded bitmaps are skipped in both modes, since the offset and bounds below need an outline.
  const FT_Int32 load = hinted ? FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, glyph_id, load) != 0) return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return std::nullopt;
  if (slot->outline.n_points == 0) return CoverageMask{};

  // FreeType's y axis points up; the offset is given with y down.
  FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround(offset_x * 64.0f)),
                       -static_cast<FT_Pos>(std::lround(offset_y * 64.0f)));
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Bounds of -10 to 70 units widen to -64 and 128, giving 3 pixels.
  const FT_Pos width = (ceil_pixel(box.xMax) - floor_pixel(box.xMin)) >> 6;
  const FT_Pos height = (ceil_pixel(box.yMax) - floor_pixel(box.yMin)) >> 6;
  if (width <= 0 || height <= 0) return CoverageMask{};
  // Checked before rendering, so no huge bitmap is ever allocated; the caller gets size and
  // placement without bytes, which oversized() reports.
  if (width > FT_Pos{max_side} || height > FT_Pos{max_side}) {
    CoverageMask mask;
    mask.width = static_cast<std::uint32_t>(std::min<FT_Pos>(width, 0x7FFFFFFF));
    mask.height = static_cast<std::uint32_t>(std::min<FT_Pos>(height, 0x7FFFFFFF));
    mask.left = static_cast<std::int32_t>(floor_pixel(box.xMin) >> 6);
    mask.top = -static_cast<std::int32_t>(ceil_pixel(box.yMax) >> 6);
    return mask;
  }

  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return CoverageMask{};
  const FT_Bitmap& bitmap = slot->bitmap;
  // The copy below assumes one byte a pixel, hence grey bitmaps only.
  if (bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return CoverageMask{};
  CoverageMask mask;
  mask.width = bitmap.width;
  mask.height = bitmap.rows;
  mask.left = slot->bitmap_left;
  mask.top = -slot->bitmap_top;
  mask.coverage.resize(std::size_t{mask.width} * mask.height);
  for (std::uint32_t row = 0; row < mask.height; ++row) {
    // With a negative pitch the bottom row comes first in memory: of 10 rows, the top one starts 9
    // pitches in. Copying row by row also drops padding.
    const unsigned char* source = bitmap.pitch >= 0 ? bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch
                                                    : bitmap.buffer + std::ptrdiff_t(mask.height - 1 - row) * -bitmap.pitch;
    std::memcpy(mask.coverage.data() + std::size_t{row} * mask.width, source, mask.width);
  }
  return mask;
}

// A null iterator pointer starts the walk, and FreeType yields layers bottom to top, the order to
// paint them in. Version 0 layers carry no alpha of their own, hence 1.0.
std::optional<std::vector<ColrLayer>> Face::colr_layers(std::uint16_t glyph_id) const {
  FT_LayerIterator iterator{};
  iterator.p = nullptr;
  FT_UInt layer_glyph = 0;
  FT_UInt color_index = 0;
  std::vector<ColrLayer> layers;
  while (FT_Get_Color_Glyph_Layer(as_face(face_), glyph_id, &layer_glyph, &color_index, &iterator)) {
    layers.push_back({static_cast<std::uint16_t>(layer_glyph), static_cast<std::uint16_t>(color_index), 1.0f});
  }
  if (layers.empty()) return std::nullopt;
  return layers;
}

// The flag is set before the attempt, so a face without a palette is asked only once. Entries are
// copied once and never changed, so the returned span holds for the face's life.
std::optional<std::span<const PaletteColor>> Face::palette0() {
  if (!palette_loaded_) {
    palette_loaded_ = true;
    FT_Face face = as_face(face_);
    FT_Palette_Data data;
    FT_Color* colors = nullptr;
    if (FT_Palette_Data_Get(face, &data) == 0 && data.num_palettes > 0 && data.num_palette_entries > 0 &&
        FT_Palette_Select(face, 0, &colors) == 0 && colors != nullptr) {
      palette_.reserve(data.num_palette_entries);
      for (FT_UShort i = 0; i < data.num_palette_entries; ++i) {
        palette_.push_back({colors[i].blue, colors[i].green, colors[i].red, colors[i].alpha});
      }
    }
  }
  if (palette_.empty()) return std::nullopt;
  return std::span<const PaletteColor>(palette_);
}

}  // namespace quenna::fonts::freetype
