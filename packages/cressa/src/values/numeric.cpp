/*
 * Turns CSS tokens into plain numbers, with percentages as fractions, angles in degrees and times
 * in seconds, and identifiers into atoms. The numeric parsers look past whitespace, convert a
 * literal token themselves and pass math functions to the parse_calc functions of length.h, which
 * fold them to one float.
 */
#include "cressa/values/numeric.h"

#include <algorithm>
#include <cmath>

#include "cressa/parser.h"
#include "cressa/values/length.h"

namespace cressa {
namespace {

// The bounds lie just inside the float range, because casting a larger double is undefined.
float to_float(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<float>(std::clamp(v, -3.4e38, 3.4e38));
}

}  // namespace

std::optional<float> parse_number(TokenStream& s, bool allow_negative) {
  std::uint32_t save = s.position();
  const Token& t = s.peek_skip_ws();
  std::optional<float> v;
  if (t.type == TokenType::Number) {
    s.next();
    v = to_float(t.number);
  } else {
    v = parse_calc_number(s);
    if (v && !allow_negative) v = std::max(*v, 0.0f);  // math functions clamp instead of failing
    return v ? v : (s.set_position(save), std::nullopt);
  }
  if (!allow_negative && *v < 0) {
    s.set_position(save);
    return std::nullopt;
  }
  return v;
}

// The range isn't limited here: 150% gives 1.5, and negative values pass. A calc() holding a
// percentage is refused, since parse_calc_number() accepts pure numbers only.
std::optional<float> parse_number_or_percentage(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Percentage) {
    s.next();
    return to_float(t.number / 100.0);
  }
  return parse_number(s);
}

std::optional<std::int32_t> parse_integer(TokenStream& s) {
  std::uint32_t save = s.position();
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Number && t.is_integer) {
    s.next();
    // Clamping comes before the cast, which would be undefined for a value outside the 32-bit
    // range.
    return static_cast<std::int32_t>(std::clamp(t.number, -2147483648.0, 2147483647.0));
  }
  if (auto n = parse_calc_number(s)) {
    // A calc() result need not be whole, so it is rounded: calc(7 / 4) is 1.75 and gives 2. The
    // work is done in double because a float can't hold 2147483647 exactly.
    return static_cast<std::int32_t>(std::clamp(std::round(double(*n)), -2147483648.0, 2147483647.0));
  }
  s.set_position(save);
  return std::nullopt;
}

std::optional<float> parse_angle(TokenStream& s, bool unitless_zero) {
  std::uint32_t save = s.position();
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Dimension) {
    // Conversion stays in double until to_float(), so 0.25turn becomes exactly 90.
    double v = t.number;
    if (eq_ignore_ascii_case(t.value, "deg")) {
    } else if (eq_ignore_ascii_case(t.value, "rad")) {
      v = v * 180.0 / M_PI;
    } else if (eq_ignore_ascii_case(t.value, "grad")) {
      v *= 0.9;
    } else if (eq_ignore_ascii_case(t.value, "turn")) {
      v *= 360;
    } else {
      return std::nullopt;
    }
    s.next();
    return to_float(v);
  }
  if (t.type == TokenType::Number && t.number == 0 && unitless_zero) {
    s.next();
    return 0.0f;
  }
  if (auto a = parse_calc_angle(s)) return a;
  s.set_position(save);
  return std::nullopt;
}

std::optional<float> parse_time(TokenStream& s, bool allow_negative) {
  std::uint32_t save = s.position();
  const Token& t = s.peek_skip_ws();
  std::optional<float> v;
  if (t.type == TokenType::Dimension) {
    if (eq_ignore_ascii_case(t.value, "s")) v = to_float(t.number);
    else if (eq_ignore_ascii_case(t.value, "ms")) v = to_float(t.number / 1000.0);
    // An unknown unit leaves v empty and the token unread, and the shared failure path below
    // restores the position.
    if (v) s.next();
  } else {
    v = parse_calc_time(s);
  }
  if (!v || (!allow_negative && *v < 0)) {
    s.set_position(save);
    return std::nullopt;
  }
  return v;
}

bool is_css_wide_keyword(std::string_view i) {
  return eq_ignore_ascii_case(i, "inherit") || eq_ignore_ascii_case(i, "initial") ||
         eq_ignore_ascii_case(i, "unset") || eq_ignore_ascii_case(i, "revert") ||
         eq_ignore_ascii_case(i, "revert-layer") || eq_ignore_ascii_case(i, "default");
}

// The keyword test ignores case, so "INHERIT" is refused as well, while an accepted name is passed
// on as written.
std::optional<Atom> parse_custom_ident(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type != TokenType::Ident || is_css_wide_keyword(t.value)) return std::nullopt;
  s.next();
  return Atom(t.value);
}

}  // namespace cressa
