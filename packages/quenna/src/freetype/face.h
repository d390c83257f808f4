#pragma once

// The font facility on FreeType: one library handle, faces opened from bytes in memory, unhinted
// glyph outlines rendered as 8-bit coverage masks, and the COLR v0 layers and CPAL palette of a
// face. FreeType's own types stay inside this folder.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quenna::fonts::freetype {

class Library {
 public:
  // None when FreeType cannot start.
  [[nodiscard]] static std::unique_ptr<Library> create();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  [[nodiscard]] void* handle() const { return library_; }

 private:
  Library() = default;
  void* library_ = nullptr;  // FT_Library
};

// An 8-bit coverage mask of a glyph outline filled with the non-zero rule; left and top place its
// top-left pixel relative to the glyph origin, y down. A mask wider or taller than the limit it was
// asked with has its size but no bytes.
struct CoverageMask {
  std::vector<std::uint8_t> coverage;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;

  [[nodiscard]] bool oversized() const { return coverage.empty() && width > 0 && height > 0; }
};

// One layer of a COLR v0 colour glyph.
struct ColrLayer {
  std::uint16_t glyph_id = 0;
  std::uint16_t palette_index = 0;  // 0xFFFF: the text colour
  float alpha = 1.0f;
};

// A CPAL palette entry as stored: blue, green, red, alpha.
struct PaletteColor {
  std::uint8_t blue = 0, green = 0, red = 0, alpha = 0;
};

class Face {
 public:
  // The face at `index` of the font file; none when FreeType cannot read it. The bytes must stay
  // alive and in place for the face's life.
  [[nodiscard]] static std::unique_ptr<Face> open(const Library& library, std::span<const std::uint8_t> bytes,
                                                  std::uint32_t index);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  // The outline of the glyph at size_key / 64 pixels, shifted by (offset_x, offset_y) pixels
  // (y down), as a coverage mask: none when the glyph has no outline, an empty mask (0 × 0) when the
  // outline covers no pixel. Unhinted, or hinted lightly: fitted to the pixel grid vertically only,
  // so that horizontal strokes and the tops of letters fill whole pixel rows while the glyph keeps
  // its widths and positions.
  [[nodiscard]] std::optional<CoverageMask> render_mask(std::uint16_t glyph_id, std::uint32_t size_key,
                                                        float offset_x, float offset_y, std::uint32_t max_side,
                                                        bool hinted = false);

  // The layers of the glyph's COLR v0 record, none when it has none.
  [[nodiscard]] std::optional<std::vector<ColrLayer>> colr_layers(std::uint16_t glyph_id) const;
  // Palette 0, none when the face has no colour palette.
  [[nodiscard]] std::optional<std::span<const PaletteColor>> palette0();

 private:
  Face() = default;
  bool set_size(std::uint32_t size_key);
  void* face_ = nullptr;  // FT_Face
  std::uint32_t size_key_ = 0;  // the size FreeType is set to, 0 for none
  bool palette_loaded_ = false;
  std::vector<PaletteColor> palette_;
};

}  // namespace quenna::fonts::freetype
