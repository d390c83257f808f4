#include "brastel_dom/layout/inline_svg.h"

#include <utility>

#include "brastel_dom/document/document.h"
#include "brastel_dom/net/svg_parse.h"
#include "kestrin_common/white_space.h"

namespace brastel_dom::layout::construct {

namespace {

constexpr std::string_view svg_namespace_attribute = " xmlns=\"http://www.w3.org/2000/svg\"";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The host's own user-agent sheets (not the built-in default one), joined with line feeds.
std::string host_stylesheets(const document::BaseDocument& doc) {
  const std::string_view builtin = cressa::html_user_agent_stylesheet();
  std::string css;
  bool first = true;
  for (const auto& [text, sheet] : doc.ua_stylesheets) {
    if (text == builtin) continue;
    if (!first) css.push_back('\n');
    css += text;
    first = false;
  }
  return css;
}

void clear_subtree_construction_damage(document::BaseDocument& doc, brastel_traits::NodeId id) {
  doc.iter_subtree_mut(id, [](brastel_traits::NodeId child, document::BaseDocument& d) {
    if (auto* style = d.node(child).cressa_element_data.get()) style->damage &= ~node::damage::construction;
  });
}

}  // namespace

std::string substitute_custom_properties(std::string_view css_text) {
  std::string css(css_text);
  std::vector<std::pair<std::string, std::string>> uses;
  std::size_t begin = 0;
  while (begin <= css_text.size()) {
    const std::size_t end = std::min(css_text.find(';', begin), css_text.size());
    const std::string_view piece = css_text.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t dashes = piece.find("--");
    if (dashes == std::string_view::npos) continue;
    const std::size_t colon = piece.find(':', dashes);
    if (colon == std::string_view::npos) continue;
    const std::string_view name = kestrin_common::trim_white_space(piece.substr(dashes, colon - dashes));
    const std::string_view value = kestrin_common::trim_white_space(piece.substr(colon + 1));
    if (name.empty() || value.empty() || value.find_first_of("{}") != std::string_view::npos) continue;
    uses.emplace_back("var(" + std::string(name) + ")", std::string(value));
  }
  for (const auto& [use, value] : uses) replace_all(css, use, value);
  replace_all(css, "]]>", "]]]]><![CDATA[>");
  return css;
}

std::string inline_svg_text(const document::BaseDocument& doc, brastel_traits::NodeId id) {
  std::string svg;
  doc.node(id).write_outer_html(svg);
  if (svg.find("xmlns") == std::string::npos) replace_all(svg, "<svg", std::string("<svg") + std::string(svg_namespace_attribute));
  const std::string css = host_stylesheets(doc);
  if (css.empty()) return svg;
  const std::size_t tag_end = svg.find('>');
  if (tag_end == std::string::npos) return svg;
  svg.insert(tag_end + 1, "<style><![CDATA[" + substitute_custom_properties(css) + "]]></style>");
  return svg;
}

void build_inline_svg(document::BaseDocument& doc, brastel_traits::NodeId id) {
  const std::string svg = inline_svg_text(doc, id);
  clear_subtree_construction_damage(doc, id);
  // An SVG that does not parse leaves the element as it was; nothing is reported.
  if (auto image = net::parse_svg_with_fonts(svg, doc.font_ctx)) {
    doc.node(id).element_data()->special_data = node::special::Image{std::move(*image)};
  }
}

}  // namespace brastel_dom::layout::construct
