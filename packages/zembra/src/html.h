#pragma once

#include <string>
#include <string_view>

#include "zembra/virtual_tree.h"

namespace zembra {

// The document the tree describes right now, as HTML text: what the root element's children should
// be after the mutations of every render so far. Tests compare a document against it.
//
// The form is canonical so that two documents with the same content compare equal however their
// attributes were set: attributes in name order, a dynamic attribute of kind none left out,
// listeners and any-values left out, style-namespace attributes collected into the `style`
// attribute ("name: value;" each, in name order, after a static style text), numbers and booleans
// as AttributeValue::to_text gives them, placeholders as <!--placeholder-->, text and attribute
// values escaped as in HTML serialisation, void elements without an end tag.
[[nodiscard]] std::string render_to_html(const VirtualTree& tree);

// The pieces of that form, for documents that write themselves out to compare: HTML fragment
// serialisation's escaping (& and U+00A0 always, < and > in text, " in attribute values) and the
// void elements, which have no end tag.
void append_escaped_html(std::string& out, std::string_view text, bool attribute);
[[nodiscard]] bool is_void_element(std::string_view tag) noexcept;

}  // namespace zembra
