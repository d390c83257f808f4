#include "document_html.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "zembra_native_dom/mutation_writer.h"

namespace zembra_native_dom_test {
namespace {

using brastel_dom::node::Node;
using brastel_dom::node::NodeKind;

void escape(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (!attribute && c == '<') {
      out += "&lt;";
    } else if (!attribute && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

bool is_void(std::string_view tag) {
  static constexpr std::array<std::string_view, 13> void_elements{
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"};
  return std::find(void_elements.begin(), void_elements.end(), tag) != void_elements.end();
}

void write(const brastel_dom::document::BaseDocument& document, const Node& node, std::string& out) {
  switch (node.kind()) {
    case NodeKind::Text:
      escape(out, *node.data.text(), false);
      return;
    case NodeKind::Comment:
      out += "<!--placeholder-->";
      return;
    case NodeKind::Element:
      break;
    default:
      out += "<!--unexpected node-->";
      return;
  }
  const auto& element = *node.element_data();
  std::vector<std::pair<std::string, std::string>> attributes;
  bool has_style = false;
  for (const auto& attribute : element.attrs) {
    const std::string name = attribute.name.local.str();
    if (name == zembra_native_dom::mutation_writer::element_id_attribute ||
        attribute.value == zembra_native_dom::mutation_writer::listener_marker) {
      continue;
    }
    has_style = has_style || name == "style";
    attributes.emplace_back(name, attribute.value);
  }
  if (!has_style && element.style_attribute && !element.style_attribute->declarations.empty()) {
    auto declarations = element.style_attribute->declarations;
    std::sort(declarations.begin(), declarations.end());
    std::string style;
    for (const auto& [property, value] : declarations) {
      if (!style.empty()) style += ' ';
      style += property + ": " + value + ";";
    }
    attributes.emplace_back("style", std::move(style));
  }
  std::stable_sort(attributes.begin(), attributes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string tag = element.name.local.str();
  out += '<' + tag;
  for (const auto& [name, value] : attributes) {
    out += ' ' + name + "=\"";
    escape(out, value, true);
    out += '"';
  }
  out += '>';
  if (is_void(tag)) return;
  for (const auto child : node.children) write(document, document.node(child), out);
  out += "</" + tag + '>';
}

}  // namespace

std::string children_html(const brastel_dom::document::BaseDocument& document, brastel_traits::NodeId parent) {
  std::string out;
  for (const auto child : document.node(parent).children) write(document, document.node(child), out);
  return out;
}

}  // namespace zembra_native_dom_test
