#pragma once

// The SVG document as the converter reads it: the SVG elements of the XML (other namespaces and
// comments dropped), each with its attributes after the cascade (presentation attributes, then
// `<style>` rules by specificity, then the `style` attribute), an id map and text content.

#include <cstdint>
#include <deque>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "svg_tree/tree.h"

namespace svg_tree::parser {

enum class Tag : std::uint8_t {
  Unknown, Svg, G, Defs, Use, Symbol, Switch, A, Path, Rect, Circle, Ellipse, Line, Polyline, Polygon,
  Image, Text, Tspan, LinearGradient, RadialGradient, Stop, Pattern, ClipPath, Mask, Filter, Marker, Style,
  CharacterData,  // the text between elements (kept inside text content elements only)
};

struct Attribute {
  std::string name;
  std::string value;
  bool important = false;
};

struct Element {
  Tag tag = Tag::Unknown;
  std::string name;  // local name
  std::string id;
  std::vector<Attribute> attributes;
  Element* parent = nullptr;
  std::vector<Element*> children;
  std::string text;  // CharacterData only

  [[nodiscard]] const std::string* attribute(std::string_view name) const;
  void set_attribute(std::string_view name, std::string value, bool important = false);
};

class Document {
 public:
  // Nesting deeper than this is dropped.
  static constexpr std::size_t max_depth = 256;

  [[nodiscard]] static std::expected<Document, Error> parse(std::string_view text);

  [[nodiscard]] const Element& root() const { return *root_; }
  [[nodiscard]] const Element* element_by_id(std::string_view id) const;

 private:
  std::deque<Element> elements_;
  Element* root_ = nullptr;
  std::unordered_map<std::string, Element*> ids_;

  friend class DocumentBuilder;
};

}  // namespace svg_tree::parser
