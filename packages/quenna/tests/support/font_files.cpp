/*
 * Builds the fixture paths from a compile-time directory and looks up glyphs through a FreeType
 * library opened afresh for each call.
 */
#include "font_files.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace quenna_test {

const std::string colr_fixture = std::string(QUENNA_FIXTURES) + "/colr_layers.ttf";
const std::string collection_fixture = std::string(QUENNA_FIXTURES) + "/two_faces.ttc";

std::uint16_t glyph_index(const std::string& path, char32_t character) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::uint16_t index = 0;
  // FreeType returns 0 on success; a failure at either step leaves the index at 0.
  if (FT_Init_FreeType(&library) == 0) {
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
      index = static_cast<std::uint16_t>(FT_Get_Char_Index(face, character));
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  return index;
}

}  // namespace quenna_test
