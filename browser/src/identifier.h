#pragma once

#include <cstddef>
#include <string_view>

namespace kestrin_browser {

inline constexpr std::size_t MAX_IDENTIFIER_BYTES = 96;

// Experience and catalog identifiers: 1 to 96 bytes, each a lowercase ASCII letter, a digit or a
// hyphen.
[[nodiscard]] constexpr bool is_valid_identifier(std::string_view id) {
  if (id.empty() || id.size() > MAX_IDENTIFIER_BYTES) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

}  // namespace kestrin_browser
