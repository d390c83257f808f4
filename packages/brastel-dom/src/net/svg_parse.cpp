#include "brastel_dom/net/svg_parse.h"

namespace brastel_dom::net {

std::string_view svg_error_text(SvgError error) {
  switch (error) {
    case SvgError::ParserUnavailable: return "SVG parsing is not available";
    case SvgError::NotSvg: return "Could not parse SVG";
  }
  return "Could not parse SVG";
}

// The SVG parser library is not linked yet: every SVG is left without image data, as one that does
// not parse is.
std::expected<node::ImageData, SvgError> parse_svg_with_fonts(std::string_view, const text::SharedFontContext&,
                                                             const std::vector<std::string>&) {
  return std::unexpected(SvgError::ParserUnavailable);
}

}  // namespace brastel_dom::net

namespace brastel_dom::net {

std::expected<std::shared_ptr<const SvgTree>, SvgError> parse_svg(std::span<const std::uint8_t>) {
  return std::unexpected(SvgError::ParserUnavailable);
}

}  // namespace brastel_dom::net
