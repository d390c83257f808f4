/*
 * Converts between bytes and padded Base64 text, three bytes to four characters, by packing each
 * group into the low 24 bits of a 32-bit integer. The encoder indexes the alphabet directly; the
 * decoder uses its inverse, a table built from it at compile time. Decoding stops at the first
 * fault and returns a message instead of partial bytes.
 */
#include "kestrin_common/base64.h"

#include <array>

namespace kestrin_common {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t invalid = 0xFF;

// It has an entry for each unsigned char value, so a lookup needs no range check, and 0xFF cannot
// clash with a real value, as those end at 63.
constexpr std::array<std::uint8_t, 256> decode_table = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(invalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
  return table;
}();

std::string at_offset(std::size_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

std::string base64_encode(ByteView bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += alphabet[group >> 6 & 63];
    out += alphabet[group & 63];
  }
  if (const auto rest = bytes.size() - i; rest > 0) {
    // Missing bytes count as zero bits: the single byte 0x4D gives the values 19 and 16, so
    // "TQ==".
    const std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += rest == 2 ? alphabet[group >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<Bytes, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected("invalid Base64 length " + std::to_string(text.size()) + " (not a multiple of 4)");
  }
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t start = 0; start < text.size(); start += 4) {
    const bool last = start + 4 == text.size();
    // Padding may only end the last group, as "xx==" or "xxx=".
    std::size_t padding = 0;
    if (last && text[start + 3] == '=') padding = text[start + 2] == '=' ? 2 : 1;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      const char c = text[start + k];
      const auto value = decode_table[static_cast<unsigned char>(c)];
      if (value == invalid) {
        if (c == '=') return std::unexpected("invalid Base64 padding" + at_offset(start + k));
        return std::unexpected("invalid Base64 " + describe_byte(c) + at_offset(start + k));
      }
      group = group << 6 | value;
    }
    // Moves a short group to its place in the 24 bits: "TQ==" reads as 19 << 6 | 16 = 0x4D0, and
    // the shift by 12 makes it 0x4D0000.
    group <<= 6 * padding;
    // These low bits are not part of the output, so "TR==" (0x4D1000) would otherwise decode to
    // the same byte as "TQ==".
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      return std::unexpected("invalid last Base64 symbol" + at_offset(start + 3 - padding) +
                             " (non-zero trailing bits)");
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

}  // namespace kestrin_common
