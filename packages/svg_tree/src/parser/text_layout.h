#pragma once

// Lays out `text` elements: characters with their positions (x, y, dx, dy), white space handling,
// text chunks and text-anchor, shaping with HarfBuzz on the faces of the font database, and the
// outline paths of the same glyphs.

#include <optional>

#include "svg_tree/parser/converter.h"

namespace svg_tree::parser {

class TextLayout {
 public:
  explicit TextLayout(Converter& converter);
  ~TextLayout();

  [[nodiscard]] std::optional<Text> layout(const Element& text, const Scope& scope, const State& state);

 private:
  Converter& converter_;
};

}  // namespace svg_tree::parser
