#pragma once

#include <string>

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

}  // namespace zembra
