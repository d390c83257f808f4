/*
 * Stores nodes in a vector and plays the host for the layout engine. layout() starts at the root,
 * the engine calls back into compute_child_layout for nodes it needs, and that method picks the
 * algorithm and goes through the node's cache. Results arrive first as unrounded layouts and are
 * then rounded or copied into the final ones that tests read.
 */
#include "test_tree.h"

#include <algorithm>
#include <cmath>

#include "tavrin/block_layout.h"
#include "tavrin/flex_layout.h"
#include "tavrin/grid_layout.h"
#include "tavrin/leaf_layout.h"

namespace tavrin::testing {

// For example, 5 words of 10 x 12 in an available width of 25: two words fit a line, (5 + 1) / 2 =
// 3 lines, and the result is 25 x 36.
TestMeasure text_measure(int words, float word_width, float line_height) {
  return [=](const OptSize& known, const Size<AvailableSpace>& available) -> Size<float> {
    const float max_width = static_cast<float>(words) * word_width;
    float width = known.width.value_or(available.width.value_or_content(word_width));
    if (!known.width) width = std::min(width, max_width);
    // At least one word goes on a line even when the width is smaller than a word, which also
    // keeps the division below from dividing by zero.
    const int per_line = std::max(1, static_cast<int>(std::floor(width / word_width)));
    const int lines = words == 0 ? 0 : (words + per_line - 1) / per_line;
    // A width that was not imposed never falls below one word, except for empty text, which is 0
    // wide.
    if (!known.width) width = std::max(std::min(width, max_width), words == 0 ? 0.0f : word_width);
    return {width, known.height.value_or(static_cast<float>(lines) * line_height)};
  };
}

TestMeasure fixed_measure(float width, float height) {
  return [=](const OptSize& known, const Size<AvailableSpace>&) -> Size<float> {
    return {known.width.value_or(width), known.height.value_or(height)};
  };
}

// The id is the node's index. Nodes are never removed, so ids stay valid, but a reference to a
// node's data does not survive a later add() that grows the vector.
NodeId TestTree::add(Style style, std::vector<NodeId> children, TestMeasure measure) {
  Node node;
  node.style = std::move(style);
  node.children = std::move(children);
  node.measure = std::move(measure);
  nodes_.push_back(std::move(node));
  return NodeId{nodes_.size() - 1};
}

void TestTree::append_child(NodeId parent, NodeId child) { nodes_[parent.value].children.push_back(child); }

Style& TestTree::style_mut(NodeId node) { return nodes_[node.value].style; }

CalcRef TestTree::calc(float px, float fraction) {
  // Each expression is allocated on its own because CalcRef holds its address, which must not move
  // when calcs_ grows.
  calcs_.push_back(std::make_unique<TestCalc>(TestCalc{px, fraction}));
  return CalcRef{calcs_.back().get()};
}

float TestTree::resolve_calc_value(CalcRef calc, float basis) const {
  const auto* c = static_cast<const TestCalc*>(calc.expression);
  // The cast is unchecked: the reference must come from calc(), and from a tree that still exists.
  return c->px + c->fraction * basis;
}

void TestTree::layout(NodeId root, Size<AvailableSpace> space, bool round) {
  compute_root_layout(*this, root, space);
  if (round) {
    round_layout(*this, root);
  } else {
    // Copies every node, so final_layout() is the place to read from with or without rounding.
    for (Node& n : nodes_) n.final_layout = n.unrounded;
  }
}

// style_mut and append_child leave the caches alone, so call this after changing a tree that has
// already been laid out.
void TestTree::clear_caches() {
  for (Node& n : nodes_) n.cache.clear();
}

LayoutOutput TestTree::compute_child_layout(NodeId node, const LayoutInput& input) {
  Node& n = nodes_[node.value];
  return compute_cached_layout(n.cache, input, [&](const LayoutInput& in) {
    ++computations_;
    // Tested before the measure callback, so a hidden leaf is not measured and gets an empty
    // output.
    if (n.style.display == Display::None) return LayoutOutput{};
    // A callback takes precedence over the display type and over any children the node has.
    if (n.measure) return compute_leaf_layout(in, n.style, *this, n.measure);
    switch (n.style.display) {
      case Display::Flex:
        return compute_flexbox_layout(*this, node, in);
      case Display::Grid:
        return compute_grid_layout(*this, node, in);
      default:
        return compute_block_layout(*this, node, in);
    }
  });
}

}  // namespace tavrin::testing
