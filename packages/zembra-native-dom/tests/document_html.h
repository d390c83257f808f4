#pragma once

#include <string>

#include "brastel_dom/document/document.h"

namespace zembra_native_dom_test {

// The children of `parent` as HTML in the canonical form of zembra::render_to_html, so that a
// document can be compared with what its tree says: attributes in name order, the bridge's own
// listener and element-id attributes left out, inline style properties as the `style` attribute
// ("name: value;" each, in name order) when the element has no style attribute of its own,
// comments as <!--placeholder-->, void elements without an end tag.
[[nodiscard]] std::string children_html(const brastel_dom::document::BaseDocument& document,
                                        brastel_traits::NodeId parent);

}  // namespace zembra_native_dom_test
