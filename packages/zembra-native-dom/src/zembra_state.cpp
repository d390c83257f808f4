#include "zembra_native_dom/zembra_state.h"

#include <algorithm>
#include <unordered_set>

#include "kestrin_common/fatal.h"

namespace zembra_native_dom::mutation_writer {

ZembraState ZembraState::create(NodeId root) {
  ZembraState state;
  state.stack_.push_back(root);
  state.mapping_.push_back(root);
  state.reverse_[root].push_back(zembra::root_element_id);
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

void ZembraState::forget_reverse(NodeId node, zembra::ElementId id) {
  const auto entry = reverse_.find(node);
  if (entry == reverse_.end()) return;
  std::erase(entry->second, id);
  if (entry->second.empty()) reverse_.erase(entry);
}

void ZembraState::set_id_mapping(zembra::ElementId id, NodeId node) {
  if (id.value >= mapping_.size()) mapping_.resize(std::size_t{id.value} + 1);
  const std::optional<NodeId> previous = std::exchange(mapping_[id.value], node);
  if (previous && *previous != node) forget_reverse(*previous, id);
  auto& ids = reverse_[node];
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

void ZembraState::clear_subtree_mappings(const brastel_dom::document::BaseDocument& document, NodeId root) {
  std::vector<NodeId> pending{root};
  std::unordered_set<NodeId> visited;
  while (!pending.empty()) {
    const NodeId node_id = pending.back();
    pending.pop_back();
    if (!visited.insert(node_id).second) continue;
    const brastel_dom::node::Node* node = document.get_node(node_id);
    if (node == nullptr) continue;
    pending.insert(pending.end(), node->children.begin(), node->children.end());
    const auto entry = reverse_.find(node_id);
    if (entry == reverse_.end()) continue;
    for (const zembra::ElementId id : entry->second) {
      if (id.value < mapping_.size() && mapping_[id.value] == node_id) mapping_[id.value].reset();
    }
    reverse_.erase(entry);
  }
}

std::vector<zembra::ElementId> ZembraState::ids_of(NodeId node) const {
  const auto entry = reverse_.find(node);
  return entry == reverse_.end() ? std::vector<zembra::ElementId>{} : entry->second;
}

std::vector<NodeId> ZembraState::take(std::size_t m) {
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
  const auto entry = templates_.find(&tmpl);
  return entry == templates_.end() ? nullptr : &entry->second;
}

void ZembraState::cache_template(const zembra::Template& tmpl, std::vector<NodeId> roots) {
  templates_.insert_or_assign(&tmpl, std::move(roots));
}

}  // namespace zembra_native_dom::mutation_writer
