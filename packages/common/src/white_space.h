#pragma once

#include <string_view>
#include <vector>

namespace kestrin_common {

// Characters with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// Removes White_Space characters from both ends of UTF-8 text.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Splits UTF-8 text at runs of White_Space; no empty pieces.
[[nodiscard]] std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace kestrin_common
