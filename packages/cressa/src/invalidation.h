#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "cressa/element.h"
#include "cressa/stylist.h"

namespace cressa {

// What an element looked like before a change of state or attributes (taken by the document
// before the change, at most once between restyles).
struct ElementSnapshot {
  std::uint64_t state = 0;
  std::vector<std::pair<Atom, std::string>> attributes;  // local name and value, in order
  bool has_attributes = false;
  bool covers_state = true, covers_id = true, covers_class = true, covers_other_attributes = true;
};

using SnapshotMap = std::unordered_map<NodeId, ElementSnapshot>;

// Turns snapshots into restyle hints (Selectors-based invalidation): a changed state bit, id,
// class or attribute restyles the element when a selector's subject mentions it, the subtree
// when an ancestor compound does, and the later siblings when a sibling compound does.
// Snapshots of nodes that are no longer elements are skipped.
void invalidate_from_snapshots(ElementTree& tree, const CascadeData& data, const SnapshotMap& snapshots);

// Adds restyle hints to one element and makes its ancestors reach it.
void add_restyle_hint(ElementTree& tree, NodeId element, std::uint16_t hint);

}  // namespace cressa
