#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cressa/value.h"

namespace cressa {

class TokenStream;

// text-indent: a length-percentage with the hanging and each-line flags.
struct TextIndent {
  LengthPercentage length;
  bool hanging = false;
  bool each_line = false;
  friend bool operator==(const TextIndent&, const TextIndent&) = default;
};

// One item of the content property.
struct ContentItem {
  enum class Kind : std::uint8_t { String, Url, Counter, Counters, Attr, OpenQuote, CloseQuote, NoOpenQuote, NoCloseQuote };
  Kind kind = Kind::String;
  std::string text;  // the string, URL, counter name or attribute name
  std::string separator;      // counters(): the string between the levels
  std::string counter_style;  // counter() and counters(): the style's name; empty for decimal
  friend bool operator==(const ContentItem&, const ContentItem&) = default;
};

struct ContentList {
  std::vector<ContentItem> items;
};

// text-decoration-line flags.
enum TextDecorationLine : std::int32_t { kUnderline = 1, kOverline = 2, kLineThrough = 4, kBlink = 8 };

[[nodiscard]] std::optional<Value> parse_text_indent(TokenStream& s);
[[nodiscard]] std::optional<Value> parse_content(TokenStream& s);
[[nodiscard]] std::optional<std::int32_t> parse_text_decoration_line(TokenStream& s);
// list-style-type: a counter style name, a string, or symbols().
[[nodiscard]] std::optional<Value> parse_list_style_type(TokenStream& s);
// cursor: [<url> [<x> <y>]?,]* <keyword>; the image list is read and left out of the value.
[[nodiscard]] std::optional<Value> parse_cursor(TokenStream& s);

// text-indent with its keywords, content lists, and text-decoration-line flags (none for 0).
void serialize(std::string& out, const TextIndent& indent);
void serialize(std::string& out, const ContentList& list);
void serialize_text_decoration_line(std::string& out, std::int32_t lines);

}  // namespace cressa
