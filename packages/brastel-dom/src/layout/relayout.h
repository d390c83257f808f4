#pragma once

// Incremental relayout: which boxes, text layouts and layout caches of the last frame a resolve may
// keep. Mutations and restyles leave damage bits on the nodes they touched; this module turns them,
// once per resolve, into what must be built again, and clears them when the frame is laid out:
//
// - a node's layout children are built again when its own boxes may differ (its children, its
//   construction-relevant style, or the text and styles of the inline content it lays out);
// - the node that built a damaged node's box is rebuilt too when it read that node's style (inline
//   content, table parts, display: contents, SVG content, list items) or the box's kind changed;
// - a box's layout cache is kept while nothing in its subtree changed its layout; entries kept from
//   the last frame answer only the very same call.
//
// Everything else (paint orders, hoisted positioned boxes, rounding) is computed every frame.

#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class BaseDocument;
}
namespace brastel_dom::node {
class Node;
}

namespace brastel_dom::layout::relayout {

using brastel_traits::NodeId;

// Before box construction: brings the pseudo-element nodes up to their owners' styles, and marks
// for rebuilding every node whose boxes the damage of this frame reaches.
void propagate_damage(document::BaseDocument& doc);

// Whether the node's layout children must be built again in this resolve.
[[nodiscard]] bool needs_rebuild(const node::Node& node);

// A kept container whose style changed: its anonymous blocks inherit the new style, and are
// damaged by the difference.
void restyle_anonymous_children(document::BaseDocument& doc, NodeId container);

// After a node's layout children were built again: the list items among its children, whose
// markers and nested numbering that build set again, are built again too.
void rebuild_list_items_of(document::BaseDocument& doc, NodeId container);

// After layout: every damage bit of the document is clear again.
void consume_damage(document::BaseDocument& doc);

// A computation at `id` moved the boxes below it: the full layouts its layout ancestors keep no
// longer describe them.
void drop_ancestor_layouts(document::BaseDocument& doc, NodeId id);

}  // namespace brastel_dom::layout::relayout
