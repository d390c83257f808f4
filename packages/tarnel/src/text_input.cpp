/*
 * Walks UTF-8 text one decoded scalar at a time, either to turn UTF-16 positions into byte offsets
 * or to look for control characters. The cursor function resolves the two ends of its range
 * separately, each with a walk from the start of the text.
 */
#include "tarnel/text_input.h"

#include "kestrin_common/utf8.h"

namespace tarnel::native {
namespace {

std::uint64_t utf16_units(char32_t scalar) { return scalar > 0xFFFF ? 2 : 1; }

}  // namespace

std::size_t byte_offset_of_utf16_index(std::string_view text, std::uint64_t index) {
  std::uint64_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Testing before decoding makes index 0 give 0 and moves an index inside a surrogate pair on
    // to the next character: with one ASCII letter, then a four-byte character, index 2 gives byte
    // 5.
    if (units >= index) return at;
    const auto decoded = kestrin_common::decode_utf8_scalar(text.substr(at));
    units += utf16_units(decoded.scalar);
    at += decoded.length;
  }
  return text.size();
}

std::optional<std::pair<std::size_t, std::size_t>> marked_text_cursor(std::string_view text,
                                                                      std::uint64_t location,
                                                                      std::uint64_t length) {
  if (location == no_location) return std::nullopt;
  // Comparing against the room left above `location` avoids a sum that wraps round to a small end.
  const std::uint64_t end = length > no_location - location ? no_location : location + length;
  return std::pair{byte_offset_of_utf16_index(text, location), byte_offset_of_utf16_index(text, end)};
}

bool is_insertable_text(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = kestrin_common::decode_utf8_scalar(text.substr(at));
    const char32_t c = decoded.scalar;
    if (c < 32 || (c >= 127 && c <= 159)) return false;
    at += decoded.length;
  }
  return true;
}

}  // namespace tarnel::native
