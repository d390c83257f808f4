#pragma once

#include <optional>
#include <string>
#include <string_view>


namespace pontrel::kessmir_backend {

// Why bytes are not UTF-8 ("invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte
// sequence from index 5"), or nothing for valid UTF-8.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace pontrel::kessmir_backend
