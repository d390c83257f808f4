#pragma once

#include <string>

#include "brastel_dom/document/document.h"

namespace brastel_dom::debug {

// A human-readable description of one node: attributes, inline text layout, final layout box and
// its links in the DOM, layout and paint trees. A node id that names no node (the node's or one in
// its lists) is the broken invariant "invalid key".
[[nodiscard]] std::string describe_node(const document::BaseDocument& document, brastel_traits::NodeId id);

// Writes `describe_node` to standard output, a developer aid.
void debug_log_node(const document::BaseDocument& document, brastel_traits::NodeId id);

}  // namespace brastel_dom::debug
