/*
 * Small helpers for the tests: one loads a whole file as bytes, the other builds a text style that
 * asks for a single family by name.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pelvar/blob.h"
#include "pelvar/style.h"

// Fonts the tests name: installed by scripts/setup (fonts-dejavu-core, fonts-liberation2).
namespace pelvar_test {

inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A path that cannot be opened gives an empty vector, not an error.
inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline pelvar::TextStyle style_with(const char* family, float size = 16) {
  pelvar::TextStyle style;
  style.font_stack = {pelvar::QueryFamily::named(family)};
  style.font_size = size;
  return style;
}

}  // namespace pelvar_test
