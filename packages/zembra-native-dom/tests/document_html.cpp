/*
 * Turns part of a document into text by a depth-first walk that appends to one string.
 * children_html starts the walk at each child of the given node, so the node's own tag is not
 * written, and write then follows child ids back through the document. Attributes are filtered and
 * sorted on the way, so their order in the document does not affect the text.
 */
#include "document_html.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "zembra/html.h"
#include "zembra_native_dom/mutation_writer.h"

namespace zembra_native_dom_test {
namespace {

using brastel_dom::node::Node;
using brastel_dom::node::NodeKind;

void write(const brastel_dom::document::BaseDocument& document, const Node& node, std::string& out) {
  switch (node.kind()) {
    case NodeKind::Text:
      zembra::append_escaped_html(out, *node.data.text(), false);
      return;
    case NodeKind::Comment:
      out += "<!--placeholder-->";
      return;
    case NodeKind::Element:
      break;
    default:
      // Other node kinds leave a visible marker, so a comparison fails instead of passing over
      // them.
      out += "<!--unexpected node-->";
      return;
  }
  const auto& element = *node.element_data();
  std::vector<std::pair<std::string, std::string>> attributes;
  bool has_style = false;
  for (const auto& attribute : element.attrs) {
    const std::string name = attribute.name.local.str();
    // The id attribute is known by its name but a listener by its value, so an attribute of
    // whatever name holding the marker is dropped.
    if (name == zembra_native_dom::mutation_writer::element_id_attribute ||
        attribute.value == zembra_native_dom::mutation_writer::listener_marker) {
      continue;
    }
    has_style = has_style || name == "style";
    attributes.emplace_back(name, attribute.value);
  }
  if (!has_style && element.style_attribute && !element.style_attribute->declarations.empty()) {
    // Sorts a copy, since the document is const. The pairs color/red and width/1px give "color:
    // red; width: 1px;".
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
    zembra::append_escaped_html(out, value, true);
    out += '"';
  }
  out += '>';
  // Returns before the children, so a void element writes neither content nor an end tag.
  if (zembra::is_void_element(tag)) return;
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
