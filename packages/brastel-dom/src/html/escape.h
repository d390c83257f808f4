#pragma once

#include <string>
#include <string_view>

namespace brastel_dom::html {

// Escapes a value for a double-quoted attribute: & " ' < > become "&amp;", "&quot;", "&#x27;",
// "&lt;" and "&gt;".
void escape_attribute_value_into(std::string& out, std::string_view value);

// Escapes character data: & < > become "&amp;", "&lt;" and "&gt;". Only references that XML also
// defines are used, so the result is fit for both HTML and SVG (XML) parsers.
void escape_text_into(std::string& out, std::string_view text);

// The HTML standard's character reference decoding (named, decimal and hexadecimal references,
// with its replacements for invalid numbers). In an attribute value a named reference without its
// semicolon that is followed by "=" or an ASCII letter or digit stays as written.
[[nodiscard]] std::string decode_character_references(std::string_view text, bool in_attribute = false);

}  // namespace brastel_dom::html
