#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kestrin_common/bytes.h"

namespace kestrin_common {

// Two lowercase hexadecimal digits per byte.
[[nodiscard]] std::string hex_encode(ByteView bytes);

// Two digits per byte, either letter case. An odd number of digits or any other character fails
// with a message naming it.
[[nodiscard]] std::expected<Bytes, std::string> hex_decode(std::string_view text);

[[nodiscard]] bool is_hex_digit(char c);

}  // namespace kestrin_common
