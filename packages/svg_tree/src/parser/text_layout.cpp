#include "svg_tree/parser/text_layout.h"

namespace svg_tree::parser {

TextLayout::TextLayout(Converter& converter) : converter_(converter) {}
TextLayout::~TextLayout() = default;

std::optional<Text> TextLayout::layout(const Element&, const Scope&, const State&) { return std::nullopt; }

}  // namespace svg_tree::parser
