#pragma once

// The corpus cases: small HTML files whose elements carry inline styles. This reads the subset of
// HTML and CSS the cases use and rebuilds each case as a test tree with the same styles, so that its
// boxes can be compared with the ones a browser recorded for it.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "test_tree.h"

namespace tavrin::testing {

struct CorpusBox {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

struct BuiltCase {
  NodeId root;
  std::map<std::string, NodeId> by_id;
  std::map<std::uint64_t, NodeId> parent_of;
};

// Builds the tree of the case's body. Unknown properties and values are ignored, as a style
// engine ignores invalid declarations.
[[nodiscard]] BuiltCase build_case(std::string_view html, TestTree& tree);

// The border box of a laid-out node relative to the root.
[[nodiscard]] CorpusBox absolute_box(const TestTree& tree, const BuiltCase& built, NodeId node);

// Reads expected_boxes.txt: case name -> element id -> box.
[[nodiscard]] std::map<std::string, std::map<std::string, CorpusBox>> read_expected_boxes(std::string_view text);

}  // namespace tavrin::testing
