#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin_browser::performance {

// The number of tabs the chrome starts with: KESTRIN_BROWSER_INITIAL_TABS when it is an unsigned
// decimal number from 1 to 50 (an optional leading "+", digits only), otherwise 1.
[[nodiscard]] std::uint32_t initial_tab_count();
// The same rule for a given value (none when the variable is not set).
[[nodiscard]] std::uint32_t initial_tab_count_from(std::optional<std::string_view> value);

}  // namespace kestrin_browser::performance
