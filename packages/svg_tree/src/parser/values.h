#pragma once

// Parsers for SVG attribute and CSS property values: numbers, lengths, colours, paints,
// transforms, path data, viewBox and preserveAspectRatio.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg_tree/geometry.h"
#include "svg_tree/tree.h"

namespace svg_tree::parser {

// Reads SVG numbers and separators from a text, one after another.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void advance(std::size_t n = 1) { pos_ = std::min(text_.size(), pos_ + n); }
  void skip_spaces();
  // White space with at most one comma.
  void skip_separator();
  [[nodiscard]] std::optional<float> number();
  // A single "0" or "1" (arc flags, which need no separator).
  [[nodiscard]] std::optional<bool> flag();
  [[nodiscard]] bool consume(char c);
  [[nodiscard]] bool consume_ident(std::string_view ident);
  [[nodiscard]] std::string_view rest() const { return text_.substr(std::min(pos_, text_.size())); }
  [[nodiscard]] std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

[[nodiscard]] bool is_space(char c);
[[nodiscard]] std::string_view trim(std::string_view text);

// A whole-text number ("1.5", "-2e3"); none when anything else follows.
[[nodiscard]] std::optional<float> parse_number(std::string_view text);
// Numbers separated by white space and/or commas; none on a malformed list.
[[nodiscard]] std::optional<std::vector<float>> parse_number_list(std::string_view text);

struct Length {
  enum class Unit : std::uint8_t { None, Px, Pt, Pc, Mm, Cm, In, Em, Ex, Percent };
  float number = 0;
  Unit unit = Unit::None;
};
[[nodiscard]] std::optional<Length> parse_length(std::string_view text);
[[nodiscard]] std::optional<std::vector<Length>> parse_length_list(std::string_view text);

// A colour with its alpha (0..1) from rgba(), hsla(), #rrggbbaa or "transparent".
struct ParsedColor {
  Color color;
  float alpha = 1;
  bool current_color = false;
};
[[nodiscard]] std::optional<ParsedColor> parse_color(std::string_view text);

// A paint: none, a colour (maybe currentColor), or a reference with an optional fallback.
struct ParsedPaint {
  enum class Kind : std::uint8_t { None, Color, Url, ContextFill, ContextStroke };
  Kind kind = Kind::None;
  ParsedColor color;
  std::string url;  // the id, without "#"
  std::optional<ParsedColor> fallback;
  bool fallback_none = false;
};
[[nodiscard]] std::optional<ParsedPaint> parse_paint(std::string_view text);

// "url(#id)" or "url('#id')" (also an IRI "#id" for href); the id, or none.
[[nodiscard]] std::optional<std::string> parse_func_iri(std::string_view text);
[[nodiscard]] std::optional<std::string> parse_iri(std::string_view text);

// A transform list; none when it is malformed (the attribute is then ignored).
[[nodiscard]] std::optional<Transform> parse_transform(std::string_view text);

// Path data up to the first error, as SVG's error handling asks: everything before it is drawn.
[[nodiscard]] PathData parse_path_data(std::string_view text);
// An elliptical arc from `from` appended to `path` as cubic Béziers (SVG's arc implementation notes).
void append_arc(PathData& path, Point from, float rx, float ry, float x_axis_rotation, bool large_arc, bool sweep,
                Point to);

// A viewBox: four numbers with a positive width and height; none otherwise.
[[nodiscard]] std::optional<Rect> parse_view_box(std::string_view text);

struct AspectRatio {
  enum class Align : std::uint8_t { None, XMinYMin, XMidYMin, XMaxYMin, XMinYMid, XMidYMid, XMaxYMid, XMinYMax,
                                    XMidYMax, XMaxYMax };
  Align align = Align::XMidYMid;
  bool slice = false;
};
[[nodiscard]] AspectRatio parse_aspect_ratio(std::string_view text);
// Maps the viewBox onto a viewport of the size at (0, 0).
[[nodiscard]] Transform view_box_transform(const Rect& view_box, const AspectRatio& aspect, Size size);

}  // namespace svg_tree::parser
