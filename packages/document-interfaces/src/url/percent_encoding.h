#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brastel_traits::url {

// The percent-encode sets of the WHATWG URL standard, each a superset of the one before it
// (except that the special-query set only adds to the query set).
enum class PercentEncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,  // application/x-www-form-urlencoded
};

// Whether a byte of UTF-8 text is encoded in the set (every byte of a non-ASCII character is).
[[nodiscard]] bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) noexcept;

// Appends `text` (UTF-8) with every byte in the set written as "%XX" (upper-case hex). With
// `space_as_plus` a space becomes "+" instead, as form encoding does.
void percent_encode_append(std::string& out, std::string_view text, PercentEncodeSet set, bool space_as_plus = false);
[[nodiscard]] std::string percent_encode(std::string_view text, PercentEncodeSet set, bool space_as_plus = false);

// Replaces each "%XX" with hexadecimal digits by its byte; other bytes, and "%" not followed by two
// hex digits, are copied. The result may not be UTF-8.
[[nodiscard]] std::string percent_decode(std::string_view text);

// The application/x-www-form-urlencoded serializer: "name=value" pairs joined with "&".
[[nodiscard]] std::string serialize_form_urlencoded(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace brastel_traits::url
