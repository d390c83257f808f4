/*
 * Converts bytes to hexadecimal text and back, high digit first. What counts as a digit is decided
 * in digit_value alone, on which both is_hex_digit and the decoder rest. Decoding checks the whole
 * text before it converts any of it, and an empty text gives no bytes and no error.
 */
#include "kestrin_common/hex.h"

namespace kestrin_common {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_hex_digit(char c) { return digit_value(c) >= 0; }

std::string hex_encode(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

std::expected<Bytes, std::string> hex_decode(std::string_view text) {
  // Characters are checked before the length, so that "abz" names the bad character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (digit_value(text[i]) < 0) {
      return std::unexpected("invalid hexadecimal " + describe_byte(text[i]) + " at position " + std::to_string(i));
    }
  }
  if (text.size() % 2 != 0) {
    return std::unexpected("odd number of hexadecimal digits (" + std::to_string(text.size()) + ")");
  }
  // From here on the length is even and digit_value cannot return -1, so each pair forms one byte:
  // "4f" gives 4 << 4 | 15 = 79.
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(digit_value(text[2 * i]) << 4 | digit_value(text[2 * i + 1]));
  }
  return out;
}

}  // namespace kestrin_common
