#pragma once

// Inline SVG: an svg element of the HTML document is serialised with its subtree, given the host's
// stylesheets (their custom properties substituted, since the SVG document cannot see them), and
// parsed, with the document's web fonts, into an SVG image that lays out as a replaced element.
// The image is kept from frame to frame while the serialisation and the fonts stay the same.

#include <string>
#include <string_view>

#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class BaseDocument;
}

namespace brastel_dom::layout::construct {

// Serialises and styles the svg element and, unless it serialised the same way with the same fonts
// last time, parses it; on success its special data becomes the image. The element's subtree gets
// no layout children.
void build_inline_svg(document::BaseDocument& doc, brastel_traits::NodeId id);

// The element and its subtree as an SVG document: the outer HTML with the SVG namespace added when
// the text names no xmlns, and the host stylesheets in a <style> element after the first tag.
[[nodiscard]] std::string inline_svg_text(const document::BaseDocument& doc, brastel_traits::NodeId id);

// var() uses of the custom properties declared in `css` replaced by their values (first
// declaration of a name wins; uses with a fallback are left alone), and "]]>" escaped for CDATA.
[[nodiscard]] std::string substitute_custom_properties(std::string_view css);

}  // namespace brastel_dom::layout::construct
