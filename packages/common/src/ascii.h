#pragma once

#include <string>
#include <string_view>

namespace kestrin_common {

// ASCII letter case only: every other byte, including those of non-ASCII characters, is unchanged.
[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
[[nodiscard]] constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

[[nodiscard]] std::string ascii_lowercase(std::string_view text);
[[nodiscard]] std::string ascii_uppercase(std::string_view text);
[[nodiscard]] bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace kestrin_common
