/*
 * Decodes, checks, repairs, counts and encodes UTF-8. The functions that read text all step
 * through it with decode_utf8_scalar, which consumes at least one byte even on bad input, so their
 * loops end and they agree on where each character starts. append_utf8 goes the other way, from
 * scalar value to bytes.
 */
#include "kestrin_common/utf8.h"

namespace kestrin_common {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedScalar decode_utf8_scalar(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return {b0, 1, true};

  std::size_t need = 0;
  char32_t value = 0;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4 (Unicode Table 3-7).
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII; they end in the
  // last branch with stray continuation bytes and F5 to FF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    // E0 followed by less than A0 would be overlong; ED followed by more than 9F would be a
    // surrogate.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    // F0 followed by less than 90 would be overlong; F4 followed by more than 8F would pass
    // U+10FFFF.
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {replacement_character, 1, false};
  }

  std::size_t used = 1;
  for (std::size_t i = 0; i < need; ++i) {
    if (used >= bytes.size()) return {replacement_character, used, false};
    const auto b = static_cast<unsigned char>(bytes[used]);
    const bool in_range = i == 0 ? (b >= low && b <= high) : is_continuation(b);
    // The offending byte is not consumed, as it may start the next character: E2 82 41 gives one
    // U+FFFD of length 2, then "A".
    if (!in_range) return {replacement_character, used, false};
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
    ++used;
  }
  return {value, used, true};
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto d = decode_utf8_scalar(bytes);
    if (!d.valid) return false;
    bytes.remove_prefix(d.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: one bad byte can grow to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto d = decode_utf8_scalar(bytes);
    if (d.valid) {
      out.append(bytes.substr(0, d.length));
    } else {
      append_utf8(out, replacement_character);
    }
    bytes.remove_prefix(d.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement_character;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t utf8_scalar_count(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(decode_utf8_scalar(text).length);
    ++n;
  }
  return n;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count) {
  std::size_t offset = 0;
  // Moves by whole characters, so cutting at the result splits none: "aé" with count 2 gives 3.
  for (std::size_t i = 0; i < count && offset < text.size(); ++i) {
    offset += decode_utf8_scalar(text.substr(offset)).length;
  }
  return offset;
}

}  // namespace kestrin_common
