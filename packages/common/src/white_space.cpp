#include "kestrin_common/white_space.h"

#include "kestrin_common/utf8.h"

namespace kestrin_common {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Byte length of the White_Space character at the start of `text`, or 0.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto d = decode_utf8_scalar(text);
  return d.valid && is_white_space(d.scalar) ? d.length : 0;
}

// Byte length of the White_Space character at the end of `text`, or 0.
std::size_t trailing_space(std::string_view text) {
  // A scalar value is at most four bytes; find where the last one starts.
  for (std::size_t len = 1; len <= 4 && len <= text.size(); ++len) {
    const auto tail = text.substr(text.size() - len);
    const auto first = static_cast<unsigned char>(tail[0]);
    if ((first & 0xC0) == 0x80) continue;
    const auto d = decode_utf8_scalar(tail);
    return d.valid && d.length == len && is_white_space(d.scalar) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const auto n = leading_space(text)) text.remove_prefix(n);
  while (const auto n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    const auto n = leading_space(text.substr(i));
    if (n == 0) {
      i += decode_utf8_scalar(text.substr(i)).length;
      continue;
    }
    if (i > start) pieces.push_back(text.substr(start, i - start));
    i += n;
    start = i;
  }
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

}  // namespace kestrin_common
