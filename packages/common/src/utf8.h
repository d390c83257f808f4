#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin_common {

inline constexpr char32_t replacement_character = U'\uFFFD';

struct DecodedScalar {
  char32_t scalar;      // U+FFFD for an invalid sequence
  std::size_t length;   // bytes consumed, at least 1
  bool valid;
};

// Decodes one scalar value at the start of `bytes` (which must not be empty). An invalid sequence
// consumes its maximal subpart (Unicode's "substitution of maximal subparts"), so each one becomes a
// single U+FFFD.
[[nodiscard]] DecodedScalar decode_utf8_scalar(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 encoding of a scalar value (surrogates and values above U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t scalar);

// Number of scalar values in valid UTF-8 text.
[[nodiscard]] std::size_t utf8_scalar_count(std::string_view text);

// Byte offset of the first `count` scalar values (the whole text when it has fewer).
[[nodiscard]] std::size_t utf8_prefix_bytes(std::string_view text, std::size_t count);

}  // namespace kestrin_common
