#pragma once

// Parsing of SVG documents into the tree the painter draws, for images and inline SVG.

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brastel_dom/node/element.h"
#include "brastel_dom/text/text_engine.h"

namespace brastel_dom::net {

enum class SvgError : std::uint8_t { ParserUnavailable, NotSvg };
[[nodiscard]] std::string_view svg_error_text(SvgError error);

// Parses an SVG image (a response's bytes) with the process-wide SVG fonts.
[[nodiscard]] std::expected<std::shared_ptr<const SvgTree>, SvgError> parse_svg(std::span<const std::uint8_t> bytes);

// Parses an SVG document with text laid out in the given font families (names of the document's
// font collection, in order of preference). The caller holds no font-context lock.
[[nodiscard]] std::expected<node::ImageData, SvgError> parse_svg_with_fonts(std::string_view svg,
                                                                          const text::SharedFontContext& font_ctx,
                                                                          const std::vector<std::string>& families);

}  // namespace brastel_dom::net
