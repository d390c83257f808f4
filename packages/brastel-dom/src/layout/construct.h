#pragma once

// Layout-tree construction: the boxes the box-layout engine sees under a node. A container's layout
// children follow its computed display and its children's kinds; on the way the ::before and
// ::after nodes are made or updated, runs of inline content among blocks are wrapped in anonymous
// blocks, inline formatting roots are marked and their text layouts queued, and form controls,
// list items, tables and inline SVG get their element state.

#include <optional>
#include <vector>

#include "brastel_dom/layout/construction_task.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class BaseDocument;
}
namespace brastel_dom::node {
class Node;
}

namespace brastel_dom::layout::construct {

using brastel_traits::NodeId;

// Appends the layout children of `container` to `out`. `anonymous_block` is the anonymous block
// open for inline content (none to start with); display: contents passes it through, so that
// inline content on both sides of a contents element shares one block.
void collect_layout_children(document::BaseDocument& doc, NodeId container, std::vector<NodeId>& out,
                             std::optional<NodeId>& anonymous_block);

// Creates, updates or removes the element's ::before and ::after nodes from its eager
// pseudo-element styles.
void flush_pseudo_elements(document::BaseDocument& doc, NodeId element);

// Mixed inline and block content: inline runs go into anonymous blocks. The flex variant wraps
// only text and never whitespace-only text.
enum class ComplexVariant : bool { Flow, Flex };
void collect_complex_layout_children(document::BaseDocument& doc, NodeId container, std::vector<NodeId>& out,
                                     std::optional<NodeId>& anonymous_block, ComplexVariant variant);

// True when the node has no children or only whitespace-only text children.
[[nodiscard]] bool block_is_only_whitespace(const document::BaseDocument& doc, NodeId id);

// The boxes an inline formatting context lays out as boxes of their own (atomic inline-level
// boxes, and out-of-flow and floated boxes), in content order; every node walked gets the inline
// root, or its inline parent, as its layout parent.
void find_inline_layout_embedded_boxes(document::BaseDocument& doc, NodeId inline_root, std::vector<NodeId>& out);

// Appends ::before, every child that is neither whitespace-only text nor a comment, then ::after.
void push_non_whitespace_children_and_pseudos(const document::BaseDocument& doc, std::vector<NodeId>& out,
                                              const node::Node& node);

// Whether a node takes part in its inline formatting context as a piece of its text (an inline
// flow box: display inline, in flow, not floated) rather than as a box of its own. Unstyled nodes
// do.
[[nodiscard]] bool is_inline_flow(const node::Node& node);

}  // namespace brastel_dom::layout::construct
