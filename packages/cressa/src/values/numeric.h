#pragma once

#include <cstdint>
#include <optional>

#include "cressa/atom.h"

namespace cressa {

class TokenStream;

// <number> (with math functions), optionally refusing negative values.
[[nodiscard]] std::optional<float> parse_number(TokenStream& s, bool allow_negative = true);
// <number> or <percentage>, the percentage as a fraction (opacity: 50% is 0.5).
[[nodiscard]] std::optional<float> parse_number_or_percentage(TokenStream& s);
// <integer>, within the 32-bit range (clamped there).
[[nodiscard]] std::optional<std::int32_t> parse_integer(TokenStream& s);
// <angle> in degrees; `unitless_zero` accepts a plain 0.
[[nodiscard]] std::optional<float> parse_angle(TokenStream& s, bool unitless_zero = false);
// <time> in seconds.
[[nodiscard]] std::optional<float> parse_time(TokenStream& s, bool allow_negative = true);
// <custom-ident>: any identifier except the CSS-wide keywords and "default".
[[nodiscard]] std::optional<Atom> parse_custom_ident(TokenStream& s);
[[nodiscard]] bool is_css_wide_keyword(std::string_view ident);

}  // namespace cressa
