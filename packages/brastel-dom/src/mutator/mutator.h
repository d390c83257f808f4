#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "brastel_dom/document/document.h"

namespace brastel_dom::mutator {

using brastel_traits::NodeId;
using node::Attribute;
using node::QualName;

// Element work recorded while a subtree is attached or detached, run right after.
struct SpecialOp {
  enum class Kind : std::uint8_t { LoadImage, LoadLinkedStylesheet, UnloadStylesheet, LoadCustomPaintSrc, ProcessButtonInput };
  Kind kind;
  NodeId node;
};

// Batched edits of one document. Each edit changes the tree at once and keeps the engine's
// bookkeeping (restyle marks, the in-document flag, the id map, interaction state, hit-test caches,
// element loads); work that needs the whole batch (title, style elements, form owners, the canvas
// flag) runs once when the mutator is flushed, which dropping it does.
class DocumentMutator {
 public:
  explicit DocumentMutator(document::BaseDocument& document) : doc_(document) {}
  ~DocumentMutator();
  DocumentMutator(const DocumentMutator&) = delete;
  DocumentMutator& operator=(const DocumentMutator&) = delete;

  [[nodiscard]] document::BaseDocument& doc() noexcept { return doc_; }

  // --- Creation and queries ---
  NodeId create_element(QualName name, std::vector<Attribute> attributes);
  NodeId create_text_node(std::string_view text);
  NodeId create_comment_node();
  NodeId deep_clone_node(NodeId id);
  // Steps from `start` to the child at each index of `path` in turn.
  [[nodiscard]] NodeId node_at_path(NodeId start, std::span<const std::uint8_t> path) const;

  // --- Edits ---
  void set_node_text(NodeId id, std::string_view text);
  void set_attribute(NodeId id, const QualName& name, std::string_view value);
  void clear_attribute(NodeId id, const QualName& name);
  bool set_style_property(NodeId id, std::string_view property, std::string_view value);
  bool remove_style_property(NodeId id, std::string_view property);
  void set_inner_html(NodeId id, std::string_view html);
  void append_children(NodeId parent, std::span<const NodeId> children);
  void insert_nodes_before(NodeId anchor, std::span<const NodeId> nodes);
  void insert_nodes_after(NodeId anchor, std::span<const NodeId> nodes);
  // Removes a node from its parent and drops it with its subtree; false for a vacant id.
  bool remove_and_drop_node(NodeId id);
  // Removes and drops several subtrees at once, as `remove_and_drop_node` does each: a parent's
  // child list is gone through once for all of its removed children. Ids that are vacant by then
  // (also those inside another of the subtrees) are passed over.
  // `on_removed`, when given, is called with each DOM node of the subtrees as it leaves, before it
  // is dropped (on the nodes while they are in the cache, instead of a walk of its own).
  void remove_and_drop_nodes(std::span<const NodeId> ids,
                             const std::function<void(NodeId)>& on_removed = nullptr);
  void remove_and_drop_all_children(NodeId id);
  // Puts `replacement` where `old` is among its parent's children and drops `old` with its
  // subtree: what inserting it before `old` and then removing `old` do, in one step when the
  // replacement has no parent (a new node filling a placeholder). `on_removed` is called as for
  // remove_and_drop_nodes. An `old` without a parent stops the program.
  void replace_node(NodeId old, NodeId replacement, const std::function<void(NodeId)>& on_removed = nullptr);
  void set_sub_document(NodeId id, std::unique_ptr<document::Document> document);
  void remove_sub_document(NodeId id);

  // --- Element loads ---
  void load_image(NodeId id);
  void load_linked_stylesheet(NodeId id);
  void unload_stylesheet(NodeId id);
  void load_custom_paint_src(NodeId id);

  void flush();

 private:
  enum class Insert : std::uint8_t { Append, Before };
  // Before `children` are put under `parent`: stops the program when that would make a cycle,
  // marks the parent for restyle and relayout; whether the parent is in the document.
  bool prepare_parent_for(NodeId parent, std::span<const NodeId> children);
  void add_children_to_parent(NodeId parent, std::span<const NodeId> children, Insert how, NodeId anchor);
  // Calls `visit(id, node)` on `root` and its DOM descendants in pre-order. The visit may change
  // the nodes but not the tree's shape.
  template <typename Visit>
  void for_each_in_subtree(NodeId root, Visit&& visit);
  void attach_subtree(NodeId root);
  void detach_subtree(NodeId root, const std::function<void(NodeId)>& on_removed = nullptr);
  void forget_batch_work(NodeId id);
  void requeue_form_owners(NodeId root);
  void flush_eager_ops();
  void process_button_input(NodeId id);
  void maybe_record_node(NodeId id);
  void snapshot_if_in_document(const node::Node& node);
  void mark_attribute_damage(node::Node& node, const QualName& name);
  void invalidate_hit_test_caches(std::span<const NodeId> removed);
  void mark_for_restyle(node::Node& node);
  void mark_parent_after_child_change(NodeId parent, bool child_was_in_document);

  document::BaseDocument& doc_;
  std::optional<NodeId> title_node_;
  std::vector<SpecialOp> eager_ops_;
  std::unordered_set<NodeId> style_nodes_;
  std::unordered_set<NodeId> form_nodes_;
  bool recompute_has_canvas_ = false;
  // Lists of the removals, kept for their capacity: a render removes many subtrees in a row.
  struct RemovalScratch {
    std::vector<NodeId> roots;
    std::vector<NodeId> parents;
    std::vector<NodeId> sorted;
    std::vector<NodeId> direct_parents;
    std::vector<NodeId> walk;
  } removal_;
  std::vector<NodeId> subtree_walk_;  // the stack of for_each_in_subtree, kept for its capacity
};

// An in-place edit of a document's viewport; releasing it applies the change as `set_viewport` does.
class ViewportMut {
 public:
  explicit ViewportMut(document::BaseDocument& document) : doc_(document), saved_(document.viewport) {}
  ~ViewportMut();
  ViewportMut(const ViewportMut&) = delete;
  ViewportMut& operator=(const ViewportMut&) = delete;

  document::DocumentViewport& operator*() noexcept { return doc_.viewport; }
  document::DocumentViewport* operator->() noexcept { return &doc_.viewport; }

 private:
  document::BaseDocument& doc_;
  document::DocumentViewport saved_;
};

}  // namespace brastel_dom::mutator
