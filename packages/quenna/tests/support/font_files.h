#pragma once

// Font files for the tests: the system fonts that set-up installs and the fixtures beside the tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quenna_test {

inline const std::string dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string liberation_sans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
// The fixtures: see fixtures/make_test_fonts.py.
extern const std::string colr_fixture;
extern const std::string collection_fixture;

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The glyph id of a character in the font's character map (0 when it has none).
std::uint16_t glyph_index(const std::string& path, char32_t character);

}  // namespace quenna_test
