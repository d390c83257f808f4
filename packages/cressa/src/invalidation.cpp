/*
 * Compares what an element was, as kept in its snapshot, with what the tree holds now, and turns
 * the differences into restyle hints. Each changed state bit, id, class or attribute is looked up
 * in the cascade data, which answers with bits for the selector positions that mention it. Those
 * bits decide whether the element, its subtree or its later siblings get hints. The tree must
 * already hold the new values when this runs, as the snapshot is the sole record of the old ones.
 */
#include "cressa/invalidation.h"

#include <algorithm>

namespace cressa {

// Hints are ORed in, so repeated calls add up and never clear earlier ones. Without style data no
// hint is stored, yet the ancestors are still marked.
void add_restyle_hint(ElementTree& tree, NodeId e, std::uint16_t hint) {
  if (ElementStyleData* d = tree.style_data(e)) d->restyle_hint |= hint;
  mark_ancestors_dirty(tree, e);
}

namespace {

// Null means the attribute was absent, which callers tell apart from an empty value. The pointer
// refers into the snapshot.
const std::string* snapshot_attr(const ElementSnapshot& s, std::string_view name) {
  for (const auto& [n, v] : s.attributes) {
    if (n.view() == name) return &v;
  }
  return nullptr;
}

std::vector<Atom> split_classes(std::string_view v) {
  std::vector<Atom> out;
  std::size_t i = 0;
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (i < v.size()) {
    while (i < v.size() && ws(v[i])) ++i;
    std::size_t j = i;
    while (j < v.size() && !ws(v[j])) ++j;
    if (j > i) out.emplace_back(v.substr(i, j - i));
    i = j;
  }
  return out;
}

std::uint8_t places_for(ElementTree& tree, const CascadeData& data, NodeId e, const ElementSnapshot& snap) {
  std::uint8_t place = 0;
  if (snap.covers_state) {
    // XOR leaves just the bits that differ: 0b0101 before and 0b0110 now give 0b0011.
    std::uint64_t changed = snap.state ^ tree.element_state(e);
    if (changed) place |= data.state_place(changed);
  }
  if (!snap.has_attributes) return place;
  if (snap.covers_id) {
    const std::string* old_id = snapshot_attr(snap, "id");
    auto now = tree.id(e);
    std::string_view new_id = now ? now->view() : std::string_view();
    // The second test catches an absent id becoming an empty one or the reverse, where both views
    // compare equal.
    if ((old_id ? std::string_view(*old_id) : std::string_view()) != new_id || (!old_id) != (!now)) {
      // Old and new ids both count, since rules for the old one may stop matching and rules for
      // the new one may start.
      if (old_id) place |= data.id_place(Atom(*old_id));
      if (now) place |= data.id_place(*now);
      place |= data.attr_place(Atom("id"));
    }
  }
  if (snap.covers_class) {
    const std::string* old_class = snapshot_attr(snap, "class");
    std::vector<Atom> before = old_class ? split_classes(*old_class) : std::vector<Atom>{};
    std::vector<Atom> after;
    tree.each_class(e, [&](const Atom& c) { after.push_back(c); });
    bool any = false;
    // Only classes on one side count: "a b" becoming "b c" looks up a and c, not b.
    for (const Atom& c : before) {
      if (std::find(after.begin(), after.end(), c) == after.end()) {
        place |= data.class_place(c);
        any = true;
      }
    }
    for (const Atom& c : after) {
      if (std::find(before.begin(), before.end(), c) == before.end()) {
        place |= data.class_place(c);
        any = true;
      }
    }
    if (any) place |= data.attr_place(Atom("class"));
  }
  if (snap.covers_other_attributes) {
    std::vector<Atom> names;
    for (const auto& [n, v] : snap.attributes) {
      if (n.view() != "id" && n.view() != "class" && n.view() != "style") names.push_back(n);
    }
    // Current names join the old ones so that added attributes are compared as well as removed
    // ones.
    tree.each_attr_name(e, [&](const Atom& n) {
      if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    });
    for (const Atom& n : names) {
      std::uint8_t p = data.attr_place(n);
      if (!p) continue;
      const std::string* before = snapshot_attr(snap, n.view());
      auto after = tree.get_attr(e, n);
      if ((before == nullptr) != !after.has_value() || (before && *before != *after)) place |= p;
    }
  }
  return place;
}

}  // namespace

void invalidate_from_snapshots(ElementTree& tree, const CascadeData& data, const SnapshotMap& snapshots) {
  for (const auto& [node, snap] : snapshots) {
    if (!tree.is_element(node)) continue;
    std::uint8_t place = places_for(tree, data, node, snap);
    if (!place) continue;
    std::uint16_t hint = 0;
    if (place & kInSubject) hint |= kRestyleSelf;
    // Descendant hints come with a self hint here, even when the subject bit is not set.
    if (place & kInAncestor) hint |= kRestyleSelf | kRestyleDescendants;
    if (hint) add_restyle_hint(tree, node, hint);
    if (place & kInSibling) {
      // Sibling combinators look backwards, so earlier siblings cannot be affected.
      for (auto s = tree.next_sibling_element(node); s; s = tree.next_sibling_element(*s)) {
        add_restyle_hint(tree, *s, kRestyleSelf | kRestyleDescendants);
      }
    }
  }
}

}  // namespace cressa
