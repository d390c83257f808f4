#pragma once

// The document as the box-layout engine's tree: each node's layout children are the engine's
// children, its layout style the engine's style, and every child layout comes back here through
// the node's cache to be laid out by kind: text takes no space, form controls and replaced
// elements are measured leaves, tables are grids, and other boxes go to the engine's block, flex
// or grid algorithm.

#include "brastel_traits/node_id.h"
#include "tavrin/layout.h"
#include "tavrin/tree.h"

namespace brastel_dom::document {
class BaseDocument;
}

namespace brastel_dom::layout {

using brastel_traits::NodeId;

[[nodiscard]] inline tavrin::NodeId to_tavrin(NodeId id) { return tavrin::NodeId{brastel_traits::index_of(id)}; }
[[nodiscard]] inline NodeId from_tavrin(tavrin::NodeId id) { return NodeId{static_cast<std::size_t>(id.value)}; }

class DocumentLayoutTree final : public tavrin::LayoutTree, public tavrin::RoundTree {
 public:
  explicit DocumentLayoutTree(document::BaseDocument& doc) : doc_(doc) {}

  // The layout children of a node; an unbuilt list or an index past its end is a broken invariant.
  [[nodiscard]] std::size_t child_count(tavrin::NodeId node) const override;
  [[nodiscard]] tavrin::NodeId child_id(tavrin::NodeId node, std::size_t index) const override;
  [[nodiscard]] const tavrin::Style& style(tavrin::NodeId node) const override;
  void set_unrounded_layout(tavrin::NodeId node, const tavrin::Layout& layout) override;
  tavrin::LayoutOutput compute_child_layout(tavrin::NodeId node, const tavrin::LayoutInput& input) override;
  [[nodiscard]] float resolve_calc_value(tavrin::CalcRef calc, float basis) const override;
  [[nodiscard]] const tavrin::Layout& unrounded_layout(tavrin::NodeId node) const override;
  void set_final_layout(tavrin::NodeId node, const tavrin::Layout& layout) override;
  void set_content_rounding_offset(tavrin::NodeId node, tavrin::Point<float> offset) override;

 private:
  document::BaseDocument& doc_;
};

// A child layout through the node's cache.
[[nodiscard]] tavrin::LayoutOutput compute_child_layout(document::BaseDocument& doc, NodeId node,
                                                        const tavrin::LayoutInput& input);
// The layout of a node by its kind, without the cache.
[[nodiscard]] tavrin::LayoutOutput compute_child_layout_internal(document::BaseDocument& doc, NodeId node,
                                                                 const tavrin::LayoutInput& input);

// Lays the tree out from the root element with both axes definite, then rounds it to whole pixels
// from the root with a starting offset of (0, 0).
void compute_root_layout(document::BaseDocument& doc, NodeId root, float width, float height);
void round_layout(document::BaseDocument& doc, NodeId root);

}  // namespace brastel_dom::layout
