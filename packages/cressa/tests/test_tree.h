#pragma once

// A small document for driving the engine in tests: elements with attributes and state, text
// nodes, style data and the dirty flags, answering the engine's element interface.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cressa/declaration.h"
#include "cressa/element.h"
#include "cressa/invalidation.h"
#include "cressa/selector.h"
#include "cressa/traversal.h"

namespace cressa::testing {

class TestTree : public ElementTree {
 public:
  struct Node {
    bool element = false;
    std::optional<NodeId> parent;
    std::vector<NodeId> children;
    Atom name;
    std::vector<std::pair<Atom, std::string>> attrs;
    std::uint64_t state = 0;
    std::optional<ElementStyleData> data;
    bool dirty = true;
    std::string text;
    std::unique_ptr<LockedDeclarationBlock> style;
    std::vector<Atom> classes;
    std::optional<Atom> id;
  };

  TestTree() { nodes_.emplace_back(); }  // node 0 is the Document

  NodeId element(NodeId parent, std::string_view name, std::vector<std::pair<std::string, std::string>> attrs = {}) {
    NodeId id = nodes_.size();
    Node n;
    n.element = true;
    n.name = Atom(name);
    for (auto& [k, v] : attrs) n.attrs.emplace_back(Atom(k), v);
    nodes_.push_back(std::move(n));
    attach(parent, id);
    flush_style_attribute(id);
    refresh(id);
    return id;
  }
  NodeId text(NodeId parent, std::string_view t) {
    NodeId id = nodes_.size();
    Node n;
    n.text = std::string(t);
    nodes_.push_back(std::move(n));
    attach(parent, id);
    return id;
  }
  Node& node(NodeId id) { return nodes_.at(id); }

  // Edits that record a snapshot first, as the document does.
  void set_attr(NodeId id, std::string_view name, std::string_view value) {
    snapshot(id);
    auto& attrs = nodes_[id].attrs;
    for (auto& [k, v] : attrs) {
      if (k.view() == name) {
        v = std::string(value);
        if (name == "style") flush_style_attribute(id);
        refresh(id);
        return;
      }
    }
    attrs.emplace_back(Atom(name), std::string(value));
    if (name == "style") flush_style_attribute(id);
    refresh(id);
  }
  void set_state(NodeId id, std::uint64_t state) {
    snapshot(id);
    nodes_[id].state = state;
  }
  void snapshot(NodeId id) {
    if (snapshots.count(id)) return;
    ElementSnapshot s;
    s.state = nodes_[id].state;
    s.has_attributes = true;
    s.attributes = nodes_[id].attrs;
    snapshots[id] = std::move(s);
  }

  // One style pass: flush sheets, invalidate from snapshots, traverse.
  std::size_t restyle(StyleSet& styles, double now = 0, DocumentAnimations* animations = nullptr) {
    NodeId root = nodes_[0].children.at(0);
    if (styles.flush()) {
      add_restyle_hint(*this, root, kRestyleSelf | kRestyleDescendants);
    }
    invalidate_from_snapshots(*this, styles.cascade_data(), snapshots);
    snapshots.clear();
    StyleContext cx(styles, *this, now, animations);
    DefaultTraversalHook hook;
    if (needs_traversal(*this, root)) traverse(cx, hook, root);
    return cx.restyled_count();
  }

  const ComputedStyle& style(NodeId id) { return *nodes_.at(id).data->primary; }

  SnapshotMap snapshots;

  // ElementTree
  bool is_element(NodeId n) const override { return n < nodes_.size() && nodes_[n].element; }
  std::optional<NodeId> parent_node(NodeId n) const override { return nodes_[n].parent; }
  std::size_t child_count(NodeId n) const override { return nodes_[n].children.size(); }
  NodeId child_at(NodeId n, std::size_t i) const override { return nodes_[n].children[i]; }
  std::optional<NodeId> parent_element(NodeId n) const override {
    auto p = nodes_[n].parent;
    return p && nodes_[*p].element ? p : std::nullopt;
  }
  std::optional<NodeId> prev_sibling_element(NodeId n) const override { return sibling(n, -1); }
  std::optional<NodeId> next_sibling_element(NodeId n) const override { return sibling(n, 1); }
  std::optional<NodeId> first_element_child(NodeId n) const override {
    for (NodeId c : nodes_[n].children) {
      if (nodes_[c].element) return c;
    }
    return std::nullopt;
  }
  bool is_root(NodeId n) const override { return !nodes_[n].parent || !nodes_[*nodes_[n].parent].parent; }
  bool is_empty(NodeId n) const override { return nodes_[n].children.empty(); }
  Atom local_name(NodeId n) const override { return nodes_[n].name; }
  Atom namespace_url(NodeId) const override { return Atom("http://www.w3.org/1999/xhtml"); }
  std::optional<Atom> id(NodeId n) const override { return nodes_[n].id; }
  bool has_class(NodeId n, const Atom& name, CaseSensitivity cs) const override {
    bool found = false;
    each_class(n, [&](const Atom& c) {
      found = found || (cs == CaseSensitivity::CaseSensitive ? c == name : eq_ignore_ascii_case(c.view(), name.view()));
    });
    return found;
  }
  void each_class(NodeId n, const std::function<void(const Atom&)>& fn) const override {
    for (const Atom& c : nodes_[n].classes) fn(c);
  }
  void each_attr_name(NodeId n, const std::function<void(const Atom&)>& fn) const override {
    for (const auto& [k, v] : nodes_[n].attrs) {
      if (k.view() != "id" && k.view() != "class" && k.view() != "style") fn(k);
    }
  }
  bool attr_matches(NodeId n, const Atom& name, AttrOp op, std::string_view s, CaseSensitivity cs) const override {
    const auto v = get_attr(n, name);
    return v && attr_value_matches(*v, op, s, cs);
  }
  std::optional<std::string> get_attr(NodeId n, const Atom& name) const override {
    for (const auto& [k, v] : nodes_[n].attrs) {
      if (k == name) return v;
    }
    return std::nullopt;
  }
  bool match_non_ts_pseudo_class(NodeId n, PseudoClass pc) const override {
    std::uint64_t bit = state_bit_of(pc);
    return bit && pc != PseudoClass::FocusWithin && pc != PseudoClass::FocusVisible && (nodes_[n].state & bit);
  }
  std::uint64_t element_state(NodeId n) const override { return nodes_[n].state; }
  bool is_html_document_body_element(NodeId n) const override { return nodes_[n].name.view() == "body"; }
  const DeclarationBlock* style_attribute(NodeId n) const override {
    return nodes_[n].style ? &nodes_[n].style->block : nullptr;
  }
  void synthesize_presentational_hints(NodeId n, std::vector<DeclarationBlock>& hints) const override {
    if (auto c = get_attr(n, Atom("bgcolor"))) {
      if (auto color = parse_hex_digits(std::string_view(*c).substr(1))) {
        hints.push_back(DeclarationBlock::single(PropertyId::BackgroundColor, *color));
      }
    }
  }
  ElementStyleData* style_data(NodeId n) override { return nodes_[n].data ? &*nodes_[n].data : nullptr; }
  const ElementStyleData* style_data(NodeId n) const override { return nodes_[n].data ? &*nodes_[n].data : nullptr; }
  ElementStyleData& ensure_style_data(NodeId n) override {
    if (!nodes_[n].data) nodes_[n].data.emplace();
    return *nodes_[n].data;
  }
  bool dirty_descendants(NodeId n) const override { return nodes_[n].dirty; }
  void set_dirty_descendants(NodeId n, bool d) override { nodes_[n].dirty = d; }
  std::uint16_t compute_layout_damage(const ComputedStyle& a, const ComputedStyle& b) const override {
    ++damage_calls;
    return a.display() == b.display() ? 0x0F : kDamageAll;
  }
  mutable int damage_calls = 0;

 private:
  // Caches the id and class atoms, as a document does when attributes change.
  void refresh(NodeId id) {
    Node& n = nodes_[id];
    n.classes.clear();
    n.id.reset();
    for (const auto& [k, v] : n.attrs) {
      if (k.view() == "id") n.id = Atom(v);
      if (k.view() == "class") each_token(v, [&](std::string_view t) { n.classes.emplace_back(t); });
    }
  }
  void attach(NodeId parent, NodeId child) {
    nodes_[child].parent = parent;
    nodes_[parent].children.push_back(child);
  }
  void flush_style_attribute(NodeId id) {
    auto v = get_attr(id, Atom("style"));
    if (!v) return;
    auto block = std::make_unique<LockedDeclarationBlock>();
    block->block = DeclarationBlock::parse(*v);
    nodes_[id].style = std::move(block);
    if (nodes_[id].data) add_restyle_hint(*this, id, kRestyleStyleAttribute);
  }
  std::optional<NodeId> sibling(NodeId n, int dir) const {
    auto p = nodes_[n].parent;
    if (!p) return std::nullopt;
    const auto& c = nodes_[*p].children;
    auto it = std::find(c.begin(), c.end(), n);
    long i = it - c.begin();
    for (i += dir; i >= 0 && i < static_cast<long>(c.size()); i += dir) {
      if (nodes_[c[i]].element) return c[i];
    }
    return std::nullopt;
  }
  template <class F>
  static void each_token(std::string_view v, F&& f) {
    std::size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && v[i] == ' ') ++i;
      std::size_t j = i;
      while (j < v.size() && v[j] != ' ') ++j;
      if (j > i) f(v.substr(i, j - i));
      i = j;
    }
  }

  std::vector<Node> nodes_;
};

}  // namespace cressa::testing
