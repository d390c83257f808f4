#include "brastel_dom/layout/inline_svg.h"

#include <mutex>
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

// Calls `visit` with each of the host's own user-agent sheets (not the built-in default one).
template <typename Visit>
void for_each_host_stylesheet(const document::BaseDocument& doc, Visit&& visit) {
  const std::string_view builtin = cressa::html_user_agent_stylesheet();
  for (const auto& [text, sheet] : doc.ua_stylesheets) {
    if (text != builtin) visit(std::string_view(text));
  }
}

// The host stylesheets joined with line feeds.
std::string host_stylesheets(const document::BaseDocument& doc) {
  std::string css;
  bool first = true;
  for_each_host_stylesheet(doc, [&](std::string_view text) {
    if (!first) css.push_back('\n');
    css += text;
    first = false;
  });
  return css;
}

// Whether `joined` is what host_stylesheets gives now, found without building it.
bool is_host_stylesheets(const document::BaseDocument& doc, std::string_view joined) {
  std::size_t at = 0;
  bool first = true;
  bool same = true;
  for_each_host_stylesheet(doc, [&](std::string_view text) {
    if (!same) return;
    if (!first) same = at < joined.size() && joined[at++] == '\n';
    same = same && joined.substr(at, text.size()) == text;
    at += text.size();
    first = false;
  });
  return same && at == joined.size();
}

// The host stylesheets with their custom properties substituted, made again only when the sheets
// changed since the last call.
const std::string& substituted_host_stylesheets(document::BaseDocument& doc) {
  document::BaseDocument::InlineSvgHostCss& cached = doc.inline_svg_host_css;
  if (!is_host_stylesheets(doc, cached.joined)) {
    cached.joined = host_stylesheets(doc);
    cached.substituted = cached.joined.empty() ? std::string() : substitute_custom_properties(cached.joined);
    ++cached.generation;
  }
  return cached.substituted;
}

// The element's outer HTML as an SVG document with `css` (when there is any) in a <style> element
// after the first tag.
std::string svg_document(const document::BaseDocument& doc, brastel_traits::NodeId id, std::string_view css) {
  std::string svg;
  doc.node(id).write_outer_html(svg);
  if (svg.find("xmlns") == std::string::npos) replace_all(svg, "<svg", std::string("<svg") + std::string(svg_namespace_attribute));
  if (css.empty()) return svg;
  const std::size_t tag_end = svg.find('>');
  if (tag_end == std::string::npos) return svg;
  svg.insert(tag_end + 1, "<style><![CDATA[" + std::string(css) + "]]></style>");
  return svg;
}

std::uint64_t font_generation(const text::SharedFontContext& font_ctx) {
  const std::scoped_lock lock(font_ctx->mutex);
  return font_ctx->context.collection.generation();
}

// Clears the construction damage of the element and every node below it (the subtree is consumed
// here and never gets layout children), and tells whether its elements' primary styles are still
// `kept`, in tree order.
bool clear_damage_and_compare_styles(document::BaseDocument& doc, brastel_traits::NodeId id,
                                     const std::vector<cressa::ComputedStyle>* kept) {
  bool same = kept != nullptr;
  std::size_t at = 0;
  doc.iter_subtree_mut(id, [&](brastel_traits::NodeId child, document::BaseDocument& d) {
    node::Node& node = d.node(child);
    if (auto* style = node.cressa_element_data.get()) style->damage &= ~node::damage::construction;
    if (!same || node.data.downcast_element() == nullptr) return;
    same = at < kept->size() && (*kept)[at] == node.primary_styles();
    ++at;
  });
  return same && at == kept->size();
}

std::vector<cressa::ComputedStyle> subtree_styles(const document::BaseDocument& doc, brastel_traits::NodeId id) {
  std::vector<cressa::ComputedStyle> styles;
  doc.visit_preorder(id, [&](const node::Node& node) {
    if (node.data.downcast_element() != nullptr) styles.push_back(node.primary_styles());
    return true;
  });
  return styles;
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
  const std::string css = host_stylesheets(doc);
  return svg_document(doc, id, css.empty() ? std::string() : substitute_custom_properties(css));
}

void build_inline_svg(document::BaseDocument& doc, brastel_traits::NodeId id) {
  const std::string& css = substituted_host_stylesheets(doc);
  const std::uint64_t host_css = doc.inline_svg_host_css.generation;
  const std::uint64_t fonts = font_generation(doc.font_ctx);
  node::ElementData& element = *doc.node(id).element_data();
  node::InlineSvgSource* kept = element.inline_svg_source.get();
  const bool same_styles = clear_damage_and_compare_styles(doc, id, kept ? &kept->styles : nullptr);
  // Construction runs every frame: an element that no edit marked stale, with the same styles, host
  // sheets and fonts, would serialise the same way, so it keeps its image without serialising.
  if (kept && !kept->stale && same_styles && kept->host_css_generation == host_css && kept->font_generation == fonts) {
    return;
  }
  std::string svg = svg_document(doc, id, css);
  std::vector<cressa::ComputedStyle> styles = subtree_styles(doc, id);
  doc.inline_svg_host_css.kept_any = true;
  // Parsing is costly: a change that serialises the same way (a restyle that kept the colours)
  // keeps the image too.
  if (kept && kept->font_generation == fonts && kept->text == svg) {
    kept->host_css_generation = host_css;
    kept->styles = std::move(styles);
    kept->stale = false;
    return;
  }
  // An SVG that does not parse leaves the element as it was; nothing is reported.
  if (auto image = net::parse_svg_with_fonts(svg, doc.font_ctx)) {
    element.special_data = node::special::Image{std::move(*image)};
  }
  element.inline_svg_source = std::make_unique<node::InlineSvgSource>(
      node::InlineSvgSource{std::move(svg), fonts, host_css, std::move(styles), false});
}

}  // namespace brastel_dom::layout::construct
