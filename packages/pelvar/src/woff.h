#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

// Web font containers: WOFF 1.0 (W3C, zlib-compressed tables) and WOFF 2.0 (Brotli with transformed
// tables, decoded by libwoff2). Both give back the plain OpenType or TrueType font. The input comes from
// the web and is checked before anything is allocated from its sizes.
namespace pelvar {

enum class WoffError : std::uint8_t {
  NotWoff,          // the signature is wrong
  Malformed,        // a header or table entry points outside the data or contradicts itself
  TooLarge,         // the decoded font would exceed the size limit
  Decompression,    // a table's compressed data does not inflate to its stated size
};
[[nodiscard]] std::string_view woff_error_text(WoffError error);

// Fonts larger than this are refused, whatever their headers claim.
inline constexpr std::size_t max_decoded_font_size = 64u << 20;

[[nodiscard]] std::expected<std::vector<std::uint8_t>, WoffError> decode_woff(std::span<const std::uint8_t> data);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, WoffError> decode_woff2(std::span<const std::uint8_t> data);

}  // namespace pelvar
