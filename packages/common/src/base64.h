#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kestrin_common/bytes.h"

namespace kestrin_common {

// Standard Base64 (RFC 4648 section 4: "+" and "/"), padded with "=".
[[nodiscard]] std::string base64_encode(ByteView bytes);

// Canonical standard Base64 only: a length that is a multiple of four, "=" padding where the data
// ends short of a group, no white space or line breaks, and no non-zero bits left over in the last
// character (RFC 4648 section 3.5). Anything else fails with a message naming the fault.
[[nodiscard]] std::expected<Bytes, std::string> base64_decode(std::string_view text);

}  // namespace kestrin_common
