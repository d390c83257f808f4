#pragma once

// Parsing of SVG documents into the tree the painter draws, for images and inline SVG.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brastel_dom/node/element.h"
#include "brastel_dom/text/text_engine.h"
#include "svg_tree/tree.h"

namespace brastel_dom::net {

// A parsed SVG document, shared read-only by the elements that show it and by painting.
struct SvgTree {
  svg_tree::Tree tree;
};

// Parses an SVG image (a response's bytes) with the process-wide SVG fonts: the system's fonts,
// loaded once for the whole process.
[[nodiscard]] std::expected<std::shared_ptr<const SvgTree>, svg_tree::Error> parse_svg(
    std::span<const std::uint8_t> bytes);

// Parses an SVG document of the page (an inline `svg`) whose text may also use the document's web
// fonts, each by its @font-face family name. The caller holds no font-context lock.
[[nodiscard]] std::expected<node::ImageData, svg_tree::Error> parse_svg_with_fonts(
    std::string_view svg, const text::SharedFontContext& font_ctx);

}  // namespace brastel_dom::net
