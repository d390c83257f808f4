// The font rasteriser on FreeType.

#include "orvale/text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <mutex>

namespace orvale::text {
namespace {

std::string freetype_message(FT_Error error) {
  const char* text = FT_Error_String(error);
  return text != nullptr ? std::string(text) : "FreeType error " + std::to_string(error);
}

// One FreeType library and one face per object. The lock covers whole calls because the face has a
// single glyph slot, which the next load overwrites; the result is copied out before the lock
// goes.
class FreeTypeFace final : public FontFace {
 public:
  FreeTypeFace() = default;
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;
  ~FreeTypeFace() override {
    // The face goes before its library, since FT_Done_FreeType also frees the faces still open.
    // The null checks cover an open() that failed half-way.
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  std::expected<void, std::string> open(std::span<const std::uint8_t> bytes) {
    bytes_.assign(bytes.begin(), bytes.end());
    if (const FT_Error error = FT_Init_FreeType(&library_)) return std::unexpected(freetype_message(error));
    if (const FT_Error error = FT_New_Memory_Face(library_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_)) {
      face_ = nullptr;
      return std::unexpected(freetype_message(error));
    }
    if (!FT_IS_SCALABLE(face_)) return std::unexpected("the font has no scalable outlines");
    return {};
  }

  std::uint32_t glyph_index(char32_t character) override {
    const std::lock_guard guard(lock_);
    return FT_Get_Char_Index(face_, character);
  }

  RasterizedGlyph rasterize(std::uint32_t glyph, float pixel_size) override {
    const std::lock_guard guard(lock_);
    RasterizedGlyph out;
    // Written as a negation so that NaN is refused too; the result is then empty with advance 0.
    if (!(pixel_size >= 1.0f)) return out;
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: 20.5 pixels become
    // 1312.
    if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(pixel_size * 64.0f)), 72, 72) != 0) return out;
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0) return out;
    FT_GlyphSlot slot = face_->glyph;
    out.advance = static_cast<float>(slot->advance.x) / 64.0f;
    // The outline's size decides before any memory is taken for the bitmap.
    const auto side = static_cast<double>(std::max(slot->metrics.width, slot->metrics.height)) / 64.0;
    // The advance is already set, so an oversized glyph shows nothing but still moves the pen.
    if (side > max_glyph_side) return out;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.width = static_cast<std::uint16_t>(bitmap.width);
    out.height = static_cast<std::uint16_t>(bitmap.rows);
    out.offset_x = slot->bitmap_left;
    // bitmap_top counts up from the baseline to the top row: a top of 14 with 18 rows gives -4,
    // four pixels below the baseline.
    out.offset_y = slot->bitmap_top - static_cast<std::int32_t>(bitmap.rows);
    out.coverage.resize(std::size_t{out.width} * out.height);
    // Rows in FreeType's buffer are pitch bytes apart, which may exceed the width, so each is
    // copied alone to leave the padding out.
    for (std::uint32_t row = 0; row < bitmap.rows; ++row) {
      const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
      std::copy(source, source + bitmap.width, out.coverage.begin() + static_cast<std::ptrdiff_t>(row * bitmap.width));
    }
    return out;
  }

 private:
  std::mutex lock_;
  std::vector<std::uint8_t> bytes_;  // FreeType reads the face from here for its whole life
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace

std::expected<std::shared_ptr<FontFace>, std::string> FontFace::parse(std::span<const std::uint8_t> bytes) {
  auto face = std::make_shared<FreeTypeFace>();
  if (auto opened = face->open(bytes); !opened) return std::unexpected(std::move(opened.error()));
  return face;
}

}  // namespace orvale::text
