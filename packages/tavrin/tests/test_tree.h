#pragma once

// A small tree that implements the layout engine's tree interface, for tests and benchmarks: nodes
// own their style, children, an optional measure callback and their layout records and cache.

#include <functional>
#include <memory>
#include <vector>

#include "tavrin/cache.h"
#include "tavrin/compute.h"
#include "tavrin/style.h"
#include "tavrin/tree.h"

namespace tavrin::testing {

// A calc() expression of the form `px + fraction * basis`.
struct TestCalc {
  float px = 0.0f;
  float fraction = 0.0f;
};

using TestMeasure = std::function<Size<float>(const OptSize& known, const Size<AvailableSpace>& available)>;

// Text-like content: `words` words of `word_width` x `line_height` that wrap in the available width.
[[nodiscard]] TestMeasure text_measure(int words, float word_width, float line_height);
// Content of a fixed size.
[[nodiscard]] TestMeasure fixed_measure(float width, float height);

class TestTree final : public LayoutTree, public RoundTree {
 public:
  NodeId add(Style style, std::vector<NodeId> children = {}, TestMeasure measure = {});
  NodeId add_leaf(Style style, TestMeasure measure) { return add(std::move(style), {}, std::move(measure)); }
  void append_child(NodeId parent, NodeId child);
  Style& style_mut(NodeId node);
  [[nodiscard]] CalcRef calc(float px, float fraction);

  // Lays out from the root in the given space and rounds the result.
  void layout(NodeId root, Size<AvailableSpace> space, bool round = true);
  void clear_caches();

  [[nodiscard]] const Layout& final_layout(NodeId node) const { return nodes_[node.value].final_layout; }
  [[nodiscard]] const DetailedGridInfo& grid_info(NodeId node) const { return nodes_[node.value].grid_info; }
  [[nodiscard]] std::size_t node_count() const { return nodes_.size(); }
  [[nodiscard]] std::size_t computations() const { return computations_; }

  // LayoutTree and RoundTree.
  [[nodiscard]] std::size_t child_count(NodeId node) const override { return nodes_[node.value].children.size(); }
  [[nodiscard]] NodeId child_id(NodeId node, std::size_t index) const override {
    return nodes_[node.value].children[index];
  }
  [[nodiscard]] const Style& style(NodeId node) const override { return nodes_[node.value].style; }
  void set_unrounded_layout(NodeId node, const Layout& layout) override { nodes_[node.value].unrounded = layout; }
  LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override;
  void set_detailed_grid_info(NodeId node, DetailedGridInfo&& info) override {
    nodes_[node.value].grid_info = std::move(info);
  }
  [[nodiscard]] float resolve_calc_value(CalcRef calc, float basis) const override;
  [[nodiscard]] const Layout& unrounded_layout(NodeId node) const override { return nodes_[node.value].unrounded; }
  void set_final_layout(NodeId node, const Layout& layout) override { nodes_[node.value].final_layout = layout; }
  void set_content_rounding_offset(NodeId node, Point<float> offset) override {
    nodes_[node.value].content_rounding_offset = offset;
  }
  [[nodiscard]] Point<float> content_rounding_offset(NodeId node) const {
    return nodes_[node.value].content_rounding_offset;
  }

 private:
  struct Node {
    Style style;
    std::vector<NodeId> children;
    TestMeasure measure;
    Layout unrounded;
    Layout final_layout;
    Point<float> content_rounding_offset;
    Cache cache;
    DetailedGridInfo grid_info;
  };
  std::vector<Node> nodes_;
  std::vector<std::unique_ptr<TestCalc>> calcs_;
  std::size_t computations_ = 0;
};

}  // namespace tavrin::testing
