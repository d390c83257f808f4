/*
 * Applies the header's single-character conversions to whole strings; the length stays the same.
 */
#include "kestrin_common/ascii.h"

#include <algorithm>

namespace kestrin_common {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_upper);
  return out;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Texts of different length are unequal; neither is copied.
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace kestrin_common
