/*
 * Keeps the two directions between element ids and document nodes in step, along with the node
 * stack, template prototypes and attribute names that the mutations use. The forward table is
 * indexed by element id; the reverse side holds a node's first id in a list indexed by node and
 * any further ids in a map. Changes to a mapping go through set_id_mapping or clear_node, which
 * update both sides. Before a subtree is removed, clear_subtree_mappings must walk it while its
 * nodes can still be reached.
 */
#include "zembra_native_dom/zembra_state.h"

#include <algorithm>

#include "kestrin_common/fatal.h"
#include "zembra_native_dom/qual_name.h"

namespace zembra_native_dom::mutation_writer {

ZembraState ZembraState::create(NodeId root) {
  ZembraState state;
  // The root takes slot 0 of the table, the place of the root element id, and its reverse entry is
  // added to match.
  state.stack_.push_back(root);
  state.mapping_.push_back(root);
  state.add_reverse(root, zembra::root_element_id);
  return state;
}

std::optional<NodeId> ZembraState::node_of(zembra::ElementId id) const noexcept {
  if (id.value >= mapping_.size()) return std::nullopt;
  return mapping_[id.value];
}

NodeId ZembraState::require_node(zembra::ElementId id) const {
  const auto node = node_of(id);
  if (!node) kestrin_common::fatal("zembra element id " + std::to_string(id.value) + " has no document node");
  return *node;
}

void ZembraState::add_reverse(NodeId node, zembra::ElementId id) {
  const std::size_t index = brastel_traits::index_of(node);
  // Growth at least doubles the list, so rising node ids do not resize it each time: with 4 slots,
  // node 5 gives max(6, 8) = 8. The reference below is taken after this, because a resize can move
  // the storage.
  if (index >= reverse_first_.size()) reverse_first_.resize(std::max(index + 1, reverse_first_.size() * 2), no_id);
  std::uint32_t& first = reverse_first_[index];
  if (first == no_id) {
    first = id.value;
    return;
  }
  if (first == id.value) return;
  auto& more = reverse_more_[node];
  // An id is listed once per node, so adding the same pair again changes nothing.
  if (std::find(more.begin(), more.end(), id) == more.end()) more.push_back(id);
}

void ZembraState::forget_reverse(NodeId node, zembra::ElementId id) {
  const std::size_t index = brastel_traits::index_of(node);
  if (index >= reverse_first_.size() || reverse_first_[index] == no_id) return;
  const auto more = reverse_more_.find(node);
  if (reverse_first_[index] == id.value) {
    if (more == reverse_more_.end()) {
      reverse_first_[index] = no_id;
      return;
    }
    // The next id moves up into the list: a node with first id 3 and further ids 4 and 5 is left
    // with 4 and 5. Reading the front relies on the rule that a map entry is never empty, which
    // the last line of this method keeps.
    reverse_first_[index] = more->second.front().value;
    more->second.erase(more->second.begin());
  } else if (more != reverse_more_.end()) {
    std::erase(more->second, id);
  }
  if (more != reverse_more_.end() && more->second.empty()) reverse_more_.erase(more);
}

void ZembraState::set_id_mapping(zembra::ElementId id, NodeId node) {
  // The slots in between stay empty: id 6 on a table of 3 makes 7 slots, with 3 to 5 naming no
  // node. The sum is made in size_t so that it cannot wrap at 32 bits.
  if (id.value >= mapping_.size()) mapping_.resize(std::size_t{id.value} + 1);
  const std::optional<NodeId> previous = std::exchange(mapping_[id.value], node);
  // Mapping an id to the node it already names skips this, and add_reverse then finds the id in
  // place.
  if (previous && *previous != node) forget_reverse(*previous, id);
  add_reverse(node, id);
}

void ZembraState::clear_node(NodeId node) {
  const std::size_t index = brastel_traits::index_of(node);
  if (index >= reverse_first_.size() || reverse_first_[index] == no_id) return;
  const auto empty_if_named = [this, node](std::uint32_t id) {
    // A slot that meanwhile names another node is left alone.
    if (id < mapping_.size() && mapping_[id] == node) mapping_[id].reset();
  };
  empty_if_named(std::exchange(reverse_first_[index], no_id));
  // Spares the hash lookup in the usual case that no node has a second id.
  if (reverse_more_.empty()) return;
  if (const auto more = reverse_more_.find(node); more != reverse_more_.end()) {
    for (const zembra::ElementId id : more->second) empty_if_named(id.value);
    reverse_more_.erase(more);
  }
}

void ZembraState::clear_subtree_mappings(const brastel_dom::document::BaseDocument& document, NodeId root) {
  // A new walk mark; when the counter wraps, old marks could collide with it, so they are reset.
  if (++walk_ == 0) {
    std::fill(visit_marks_.begin(), visit_marks_.end(), 0);
    walk_ = 1;
  }
  // An explicit stack keeps a deep tree from using up the call stack.
  pending_.assign(1, root);
  while (!pending_.empty()) {
    const NodeId node_id = pending_.back();
    pending_.pop_back();
    const std::size_t index = brastel_traits::index_of(node_id);
    if (index >= visit_marks_.size()) visit_marks_.resize(std::max(index + 1, visit_marks_.size() * 2), 0);
    if (visit_marks_[index] == walk_) continue;  // seen twice: processed once
    visit_marks_[index] = walk_;
    const brastel_dom::node::Node* node = document.get_node(node_id);
    if (node == nullptr) continue;
    pending_.insert(pending_.end(), node->children.begin(), node->children.end());
    clear_node(node_id);
  }
}

std::vector<zembra::ElementId> ZembraState::ids_of(NodeId node) const {
  std::vector<zembra::ElementId> ids;
  const std::size_t index = brastel_traits::index_of(node);
  if (index >= reverse_first_.size() || reverse_first_[index] == no_id) return ids;
  ids.push_back(zembra::ElementId{reverse_first_[index]});
  if (const auto more = reverse_more_.find(node); more != reverse_more_.end()) {
    ids.insert(ids.end(), more->second.begin(), more->second.end());
  }
  return ids;
}

brastel_dom::node::QualName ZembraState::attribute_name(std::string_view name, std::optional<std::string_view> ns) {
  // A plain scan is enough for at most 32 names. A missing namespace and an empty one count as
  // different.
  for (const KnownName& known : known_names_) {
    if (known.name == name && known.ns == ns) return known.qualified;
  }
  brastel_dom::node::QualName qualified = qual_name(name, ns);
  // Once the list is full, nothing is evicted; further names are made anew on each call, with the
  // same result.
  if (known_names_.size() < max_known_names) {
    known_names_.push_back({std::string(name), ns ? std::optional<std::string>(*ns) : std::nullopt, qualified});
  }
  return qualified;
}

std::vector<NodeId> ZembraState::take(std::size_t m) {
  // Checked first, because the iterator below would otherwise start before the stack. Taking 2
  // from 1, 5, 6 returns 5, 6 and leaves 1.
  if (m > stack_.size()) {
    kestrin_common::fatal("zembra mutation takes " + std::to_string(m) + " nodes from a stack of " +
                          std::to_string(stack_.size()));
  }
  std::vector<NodeId> taken(stack_.end() - static_cast<std::ptrdiff_t>(m), stack_.end());
  stack_.resize(stack_.size() - m);
  return taken;
}

NodeId ZembraState::top() const {
  if (stack_.empty()) kestrin_common::fatal("zembra mutation path on an empty node stack");
  return stack_.back();
}

const std::vector<NodeId>* ZembraState::template_roots(const zembra::Template& tmpl) const {
  // The key is the template's address, so a template must stay alive and in place as long as this
  // state. The returned pointer stays valid when other templates are added, as unordered_map does
  // not move its elements.
  const auto entry = templates_.find(&tmpl);
  return entry == templates_.end() ? nullptr : &entry->second;
}

void ZembraState::cache_template(const zembra::Template& tmpl, std::vector<NodeId> roots) {
  templates_.insert_or_assign(&tmpl, std::move(roots));
}

}  // namespace zembra_native_dom::mutation_writer
