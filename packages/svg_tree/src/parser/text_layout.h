#pragma once

// Lays out `text` elements: the addressable characters after white-space handling, their
// positions (x, y, dx, dy), text chunks with text-anchor, shaping with HarfBuzz on the faces of the
// font database (with per-character fallback), decorations, and the outline paths of the same
// glyphs for renderers that draw text as paths.

#include <memory>
#include <optional>
#include <unordered_map>

#include "svg_tree/parser/converter.h"

namespace pelvar {
class Face;
}

namespace svg_tree::parser {

class TextLayout {
 public:
  explicit TextLayout(Converter& converter);
  ~TextLayout();

  [[nodiscard]] std::optional<Text> layout(const Element& text, const Scope& scope, const State& state);

 private:
  // The shaping face of a database face; null when its bytes are not a font.
  [[nodiscard]] pelvar::Face* face(const FontDatabase& db, FaceId id);

  Converter& converter_;
  std::unordered_map<FaceId, std::unique_ptr<pelvar::Face>> faces_;
};

}  // namespace svg_tree::parser
