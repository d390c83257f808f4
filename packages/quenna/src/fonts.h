#pragma once

// The vector context's font store and glyph atlas. Fonts are registered as raw font files; glyphs
// arrive shaped and positioned and are looked up by glyph id, rasterised on demand at their pixel
// size and quarter-pixel offset, and packed into one 1024 × 1024 premultiplied RGBA texture.
// Monochrome glyphs come from outlines; COLR v0 colour glyphs are composed from their layers. A CPU
// copy of the atlas is the source of every texture upload.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quenna/colr.h"
#include "quenna/errors.h"
#include "quenna/paint.h"
#include "quenna/renderer.h"
#include "quenna/shelf_packer.h"

namespace quenna::fonts {

namespace freetype {
class Library;
class Face;
}  // namespace freetype

inline constexpr std::uint32_t ATLAS_SIZE = 1024;

// A registered font: the font file's bytes and the face used inside it.
struct FontData {
  std::vector<std::uint8_t> bytes;
  std::uint32_t face_index = 0;
};

struct GlyphKey {
  std::size_t font_id = 0;
  std::uint32_t size = 0;  // pixel size × 64, truncated
  std::uint16_t glyph_id = 0;
  std::uint8_t subpixel_x = 0;  // quarter pixels, 0 to 3
  std::uint8_t subpixel_y = 0;
  bool hinted = false;
  std::uint8_t contrast = 0;  // of hinted glyphs: the text colour's luminance class, 0 to 7
  friend constexpr bool operator==(const GlyphKey&, const GlyphKey&) = default;
};

// The luminance class (0 to 7) of a text colour, which picks the contrast of hinted glyphs drawn in
// it: eight equal steps of its Rec. 709 luma, alpha left out.
[[nodiscard]] std::uint8_t contrast_class(float r, float g, float b);

struct GlyphKeyHash {
  std::size_t operator()(const GlyphKey& key) const;
};

// Where a glyph sits in the atlas and how its bitmap is placed relative to the glyph origin (y down).
struct GlyphEntry {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  std::int32_t left = 0, top = 0;
  friend constexpr bool operator==(const GlyphEntry&, const GlyphEntry&) = default;
};

// The atlas's index of glyphs: open addressing with linear probing in a power-of-two table that is
// kept at most half full. Glyphs are only added, and all leave at once when the atlas is reset. A
// glyph without visible pixels is kept as blank, so that it is asked of the font only once.
class GlyphTable {
 public:
  struct Slot {
    GlyphKey key;
    GlyphEntry entry;
    bool used = false;
    bool blank = false;
  };

  // The glyph's slot, or null.
  [[nodiscard]] const Slot* find(const GlyphKey& key) const;
  // Adds a glyph that is not in the table.
  void insert(const GlyphKey& key, const GlyphEntry& entry, bool blank);
  void clear();
  // Glyphs with pixels in the atlas (blank ones not counted).
  [[nodiscard]] std::size_t entries() const { return entries_; }

 private:
  [[nodiscard]] std::size_t home(const GlyphKey& key) const;
  void grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  std::size_t entries_ = 0;
};

// A positioned glyph in device pixels.
struct PositionedGlyph {
  float x = 0;
  float y = 0;
  std::uint16_t id = 0;
};

// A drawn glyph: atlas coordinates (0..1) and device-pixel corners.
struct GlyphRect {
  float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend constexpr bool operator==(const GlyphRect&, const GlyphRect&) = default;
};

class Fonts {
 public:
  // Creates the atlas texture (RGBA, premultiplied) and the zeroed CPU copy.
  [[nodiscard]] static errors::Result<Fonts> create(renderer::Renderer& renderer);
  Fonts(Fonts&&) noexcept;
  Fonts& operator=(Fonts&&) noexcept;
  ~Fonts();

  // Registers a font file (the face at `face_index` inside it) → its font id, or the Font error
  // "Incorrect font data format".
  [[nodiscard]] errors::Result<std::size_t> add_font(std::string name, std::vector<std::uint8_t> bytes,
                                                     std::uint32_t face_index = 0);

  // Lays out glyphs of the font at `pixel_size` into `out` (one rectangle per glyph with visible
  // pixels) and answers how many glyphs it consumed. When the atlas fills up after some glyphs of
  // this call were laid out, it stops before the glyph that does not fit, so that the caller draws
  // what was laid out against the current atlas; the next call flushes the renderer, resets the
  // atlas and goes on. A run of any length therefore ends. Hinted glyphs are text drawn for the
  // screen: fitted to the pixel grid vertically (see freetype::Face::render_mask), placed at the
  // nearest quarter pixel, and drawn with the contrast of the class `contrast` (contrast_class).
  [[nodiscard]] errors::Result<std::size_t> layout_glyphs_by_id(renderer::Renderer& renderer, std::size_t font_id,
                                                                std::span<const PositionedGlyph> glyphs,
                                                                float pixel_size, std::vector<GlyphRect>& out,
                                                                bool hinted = false, std::uint8_t contrast = 0);

  // A copy of a region of the CPU atlas copy, width × 4 bytes a row, rows from the top.
  [[nodiscard]] std::vector<std::uint8_t> sub_texture_region(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                             std::uint32_t height) const;

  [[nodiscard]] context::ImageId atlas_image() const { return atlas_image_; }
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  [[nodiscard]] const ShelfPacker& packer() const { return packer_; }
  [[nodiscard]] std::size_t cached_glyph_count() const { return glyphs_.entries(); }
  [[nodiscard]] std::optional<GlyphEntry> cached_glyph(const GlyphKey& key) const;
  [[nodiscard]] std::size_t font_count() const { return fonts_.size(); }

 private:
  struct FontSlot;
  struct Bitmap;
  Fonts() = default;
  [[nodiscard]] errors::Result<std::optional<Bitmap>> rasterize(std::size_t font_id, const GlyphKey& key);
  [[nodiscard]] errors::Result<> upload(renderer::Renderer& renderer, const Bitmap& bitmap, AtlasPosition position);
  void reset_atlas();

  std::unique_ptr<freetype::Library> library_;
  std::vector<std::unique_ptr<FontSlot>> fonts_;
  std::map<std::string, std::size_t> names_;
  context::ImageId atlas_image_ = 0;
  std::vector<std::uint8_t> atlas_;
  ShelfPacker packer_{ATLAS_SIZE, ATLAS_SIZE};
  // Glyphs found to have no visible pixels (spaces) take no room in the atlas, and are not asked of
  // the font again until the atlas is reset.
  GlyphTable glyphs_;
  std::uint64_t generation_ = 0;
};

}  // namespace quenna::fonts
