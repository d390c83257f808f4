// Walks over a document's DOM and layout trees.
#include <algorithm>

#include "brastel_dom/document/document.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::document {

// Lists the node itself first, whatever its kind, then its element ancestors from the nearest up;
// ancestors that are not elements are passed over. An id with no node still gives a chain of that
// one id.
std::vector<NodeId> BaseDocument::node_chain(NodeId id) const {
  std::vector<NodeId> chain;
  chain.reserve(16);
  chain.push_back(id);
  const Node* node = nodes->get(id);
  if (node == nullptr) return chain;
  for (std::optional<NodeId> next = node->parent; next;) {
    const Node& ancestor = nodes->at(*next);
    if (ancestor.is_element()) chain.push_back(*next);
    next = ancestor.parent;
  }
  return chain;
}

// Follows `layout_parent` instead of `parent`, so anonymous boxes can appear in the chain. The
// result runs from the root down to the node, and is empty for an unknown id.
std::vector<NodeId> BaseDocument::node_layout_ancestors(NodeId id) const {
  std::vector<NodeId> chain;
  chain.reserve(12);
  for (const Node* node = nodes->get(id); node != nullptr;) {
    chain.push_back(node->id);
    if (!node->layout_parent) break;
    node = nodes->get(*node->layout_parent);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Gives each DOM ancestor, elements or not, from the root down to the node itself. Unlike
// node_layout_ancestors it looks nodes up with `at`, so the id has to exist.
std::vector<NodeId> BaseDocument::ancestor_chain_from_root(NodeId id) const {
  std::vector<NodeId> chain;
  chain.reserve(16);
  for (std::optional<NodeId> next = id; next;) {
    chain.push_back(*next);
    next = nodes->at(*next).parent;
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Compares the two root-first chains up to where they part, then lets the order of the children at
// that point decide.
std::strong_ordering BaseDocument::compare_document_order(NodeId a, NodeId b) const {
  if (a == b) return std::strong_ordering::equal;
  const auto chain_a = ancestor_chain_from_root(a);
  const auto chain_b = ancestor_chain_from_root(b);
  std::size_t common = 0;
  while (common < chain_a.size() && common < chain_b.size() && chain_a[common] == chain_b[common]) ++common;
  // One chain is the start of the other, so that node is an ancestor, and an ancestor comes before
  // its descendants. Equal ids returned above, so both chains cannot end here.
  if (common == chain_a.size()) return std::strong_ordering::less;
  if (common == chain_b.size()) return std::strong_ordering::greater;
  // With no common root there is no shared child list to consult; the index gives such nodes a
  // fixed order.
  if (common == 0) return brastel_traits::index_of(a) <=> brastel_traits::index_of(b);
  const NodeId next_a = chain_a[common];
  const NodeId next_b = chain_b[common];
  for (const NodeId child : nodes->at(chain_a[common - 1]).children) {
    if (child == next_a) return std::strong_ordering::less;
    if (child == next_b) return std::strong_ordering::greater;
  }
  return std::strong_ordering::equal;
}

void BaseDocument::iter_children_mut(NodeId id, const MutVisitor& visitor) {
  // The list is moved out while the visitor runs, so that it can hold the whole document, and put
  // back afterwards; a list the visitor left in the node is dropped.
  std::vector<NodeId> children = std::exchange(nodes->at(id).children, {});
  for (const NodeId child : children) {
    // The visitor may have removed a later sibling, so each id is checked just before its visit.
    if (!nodes->contains(child)) kestrin_common::fatal("invalid key");
    visitor(child, *this);
  }
  // The node is looked up again because the visitor had the whole document and may have changed
  // the node store.
  nodes->at(id).children = std::move(children);
}

// Visits in the order before, children, after. Each pseudo-element slot is empty during its own
// visit and gets its old id back afterwards, over anything the visitor stored there.
void BaseDocument::iter_children_and_pseudos_mut(NodeId id, const MutVisitor& visitor) {
  const auto visit_slot = [&](std::optional<NodeId> Node::*slot) {
    std::optional<NodeId> pseudo = std::exchange(nodes->at(id).*slot, std::nullopt);
    if (pseudo) {
      if (!nodes->contains(*pseudo)) kestrin_common::fatal("invalid key");
      visitor(*pseudo, *this);
    }
    nodes->at(id).*slot = pseudo;
  };
  visit_slot(&Node::before);
  iter_children_mut(id, visitor);
  visit_slot(&Node::after);
}

// Calls the visitor on a node before taking its child list, so changes the visitor makes to that
// node's own children are walked. While a descendant is visited, the lists of its ancestors are
// empty and must not be relied on.
void BaseDocument::iter_subtree_mut(NodeId root, const MutVisitor& visitor) {
  if (!nodes->contains(root)) kestrin_common::fatal("invalid key");
  // Pre-order with an explicit stack: each frame holds a node's taken child list and the next index.
  struct Frame {
    NodeId id;
    std::vector<NodeId> children;
    std::size_t next = 0;
  };
  visitor(root, *this);
  if (nodes->at(root).children.empty()) return;  // a leaf (text, placeholder): nothing to set up
  std::vector<Frame> stack;
  stack.push_back(Frame{root, std::exchange(nodes->at(root).children, {})});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.size()) {
      // All children are done, so the list goes back to its node; this must come before the pop
      // that destroys the frame.
      nodes->at(frame.id).children = std::move(frame.children);
      stack.pop_back();
      continue;
    }
    const NodeId child = frame.children[frame.next++];
    if (!nodes->contains(child)) kestrin_common::fatal("invalid key");
    visitor(child, *this);
    // Pushing may move the frames in memory, so `frame` must not be used after this line; its
    // index was already advanced above.
    stack.push_back(Frame{child, std::exchange(nodes->at(child).children, {})});
  }
}

// The result tells whether the nodes met were present, not whether the walk was complete: a
// visitor returning false ends the whole walk with true, and a missing node ends it with false.
bool BaseDocument::visit_preorder(NodeId root, const std::function<bool(const Node&)>& visitor) const {
  std::vector<NodeId> stack;
  stack.reserve(32);
  stack.push_back(root);
  while (!stack.empty()) {
    const Node* node = nodes->get(stack.back());
    stack.pop_back();
    if (node == nullptr) return false;
    if (!visitor(*node)) return true;
    // Pushed last child first, so that the first child is popped next.
    stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
  }
  return true;
}

// Tests the layout children, not `id` itself, and does not look inside an inline root once found.
// The read borrow stays held through the recursion, so nothing may borrow these lists for writing
// meanwhile.
void BaseDocument::collect_all_inline_roots_in_subtree(NodeId id, std::vector<NodeId>& out) const {
  const auto layout_children = nodes->at(id).layout_children.borrow();
  if (!*layout_children) return;
  for (const NodeId child : **layout_children) {
    if (nodes->at(child).flags.contains(node::NodeFlags::IS_INLINE_ROOT)) {
      out.push_back(child);
    } else {
      collect_all_inline_roots_in_subtree(child, out);
    }
  }
}

// Collects from `start_child`, included, up to `end_node`, excluded. Without a start it begins at
// the first child; without an end it runs through the last.
void BaseDocument::collect_layout_children_inline_roots(NodeId id, std::optional<NodeId> start_child,
                                                        std::optional<NodeId> end_node,
                                                        std::vector<NodeId>& out) const {
  const auto layout_children = nodes->at(id).layout_children.borrow();
  if (!*layout_children) return;
  bool started = !start_child;
  for (const NodeId child : **layout_children) {
    if (!started && child == *start_child) started = true;
    if (!started) continue;
    if (end_node) {
      if (child == *end_node) return;
      // Stop before a child that contains the end node.
      for (std::optional<NodeId> up = nodes->at(*end_node).parent; up; up = nodes->at(*up).parent) {
        if (*up == child) return;
      }
    }
    if (nodes->at(child).flags.contains(node::NodeFlags::IS_INLINE_ROOT)) {
      out.push_back(child);
    } else {
      collect_all_inline_roots_in_subtree(child, out);
    }
  }
}

// Both ends count, in either order. Walks the DOM in pre-order from the earlier end to the later
// one and gathers inline roots through the layout children of the nodes it meets.
std::vector<NodeId> BaseDocument::collect_inline_roots_in_range(NodeId start, NodeId end) const {
  struct Endpoint {
    NodeId node;                         // where the walk works
    std::optional<NodeId> anonymous_block;  // the anonymous block inside `node`, if any
  };
  const auto endpoint_of = [this](NodeId id) {
    const Node& node = nodes->at(id);
    // The walk finds nodes through `children`, so an anonymous block is represented by its parent
    // and remembered on the side.
    if (node.is_anonymous_block() && node.parent) return Endpoint{*node.parent, id};
    return Endpoint{id, std::nullopt};
  };
  const auto add_unique = [](std::vector<NodeId>& list, NodeId id) {
    if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
  };
  Endpoint first = endpoint_of(start);
  Endpoint last = endpoint_of(end);
  std::vector<NodeId> out;

  // Two blocks under one parent need no walk: the slice of layout children between them is enough.
  // The pair is put in order by position, since their shared parent says nothing about which comes
  // first.
  if (first.anonymous_block && last.anonymous_block && first.node == last.node) {
    const auto layout_children = nodes->at(first.node).layout_children.borrow();
    if (!*layout_children) return out;
    const auto& list = **layout_children;
    const auto a = std::find(list.begin(), list.end(), *first.anonymous_block);
    const auto b = std::find(list.begin(), list.end(), *last.anonymous_block);
    if (a == list.end() || b == list.end()) return out;
    for (auto it = std::min(a, b); it <= std::max(a, b); ++it) {
      if (nodes->at(*it).flags.contains(node::NodeFlags::IS_INLINE_ROOT)) {
        out.push_back(*it);
      } else {
        collect_all_inline_roots_in_subtree(*it, out);
      }
    }
    return out;
  }

  // The anonymous blocks travel with their endpoints in the swap. From here on the walk meets
  // `first` no later than `last`.
  if (compare_document_order(first.node, last.node) == std::strong_ordering::greater) std::swap(first, last);

  std::vector<NodeId> stack;
  stack.reserve(32);
  stack.push_back(NodeId{0});
  bool started = false;
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const Node& node = nodes->at(id);
    const bool is_inline_root = node.flags.contains(node::NodeFlags::IS_INLINE_ROOT);
    if (id == last.node && (started || id == first.node)) {
      if (!started && first.anonymous_block) {
        // Both ends inside this node, the first in an anonymous block.
        collect_layout_children_inline_roots(id, first.anonymous_block, last.anonymous_block, out);
      }
      if (last.anonymous_block) {
        // The collector stops before its end node, so the end block itself is added separately on
        // the next line.
        if (started) collect_layout_children_inline_roots(id, std::nullopt, last.anonymous_block, out);
        add_unique(out, *last.anonymous_block);
      } else if (is_inline_root) {
        add_unique(out, id);
      }
      return out;
    }
    if (!started && id == first.node) {
      started = true;
      if (first.anonymous_block) {
        collect_layout_children_inline_roots(id, first.anonymous_block, last.node, out);
        if (!out.empty() && out.back() == last.node) return out;
      } else if (is_inline_root) {
        add_unique(out, id);
      } else {
        collect_layout_children_inline_roots(id, std::nullopt, last.node, out);
      }
    } else if (started) {
      if (is_inline_root) {
        add_unique(out, id);
      } else {
        std::vector<NodeId> found;
        collect_layout_children_inline_roots(id, std::nullopt, last.node, found);
        // Descendants are gathered here and then visited again by the walk, so the same root turns
        // up repeatedly: a paragraph two divs deep is found from both divs and once by itself.
        for (const NodeId root : found) add_unique(out, root);
      }
    }
    stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
  }
  return out;
}

}  // namespace brastel_dom::document
