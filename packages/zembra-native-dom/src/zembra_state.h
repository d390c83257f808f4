#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brastel_dom/document/document.h"
#include "brastel_traits/events.h"
#include "brastel_traits/node_id.h"
#include "zembra/ids.h"
#include "zembra/template.h"

namespace zembra_native_dom::mutation_writer {

using brastel_traits::NodeId;

// The link between a framework tree and the document it is written into, kept from one render to
// the next: which document node each framework element id stands for, the node stack the mutations
// work on, the prototypes of the templates loaded so far, the elements waiting for their "mounted"
// event, and how many framework listeners of each document event kind exist.
class ZembraState {
 public:
  // Element id 0 stands for `root`, which is also the only node on the stack.
  [[nodiscard]] static ZembraState create(NodeId root);

  // --- Element ids ---
  // The node of an element id, or none (unknown or cleared id).
  [[nodiscard]] std::optional<NodeId> node_of(zembra::ElementId id) const noexcept;
  // The node of an element id; an id without a node is a broken invariant.
  [[nodiscard]] NodeId require_node(zembra::ElementId id) const;
  // Maps the id to `node`, forgetting the node it named before.
  void set_id_mapping(zembra::ElementId id, NodeId node);
  // Empties the mapping entries of every node of the subtree of `root` in the document, before the
  // subtree is removed; nodes that are not live contribute nothing.
  void clear_subtree_mappings(const brastel_dom::document::BaseDocument& document, NodeId root);
  // Empties the mapping entries that name `node` and forgets its reverse entry.
  void clear_node(NodeId node);
  [[nodiscard]] std::size_t mapping_size() const noexcept { return mapping_.size(); }
  // The element ids mapped to a node (empty when none).
  [[nodiscard]] std::vector<zembra::ElementId> ids_of(NodeId node) const;

  // --- Node stack ---
  void push(NodeId node) { stack_.push_back(node); }
  // Removes the last m nodes, keeping their order; more than the stack holds is a broken invariant.
  [[nodiscard]] std::vector<NodeId> take(std::size_t m);
  // The node on top; an empty stack is a broken invariant.
  [[nodiscard]] NodeId top() const;
  [[nodiscard]] std::span<const NodeId> stack() const noexcept { return stack_; }

  // --- Template prototypes ---
  [[nodiscard]] const std::vector<NodeId>* template_roots(const zembra::Template& tmpl) const;
  void cache_template(const zembra::Template& tmpl, std::vector<NodeId> roots);

  // --- Attribute names ---
  // The qualified name of an attribute the framework writes (see `qual_name`), from the names met
  // so far: a render writes the same few names many times over, and making an atom takes a lock.
  [[nodiscard]] brastel_dom::node::QualName attribute_name(std::string_view name, std::optional<std::string_view> ns);

  // --- "mounted" events ---
  void queue_mounted(zembra::ElementId id) { mounted_.push_back(id); }
  [[nodiscard]] std::vector<zembra::ElementId> take_mounted() { return std::exchange(mounted_, {}); }
  [[nodiscard]] std::span<const zembra::ElementId> queued_mounted() const noexcept { return mounted_; }

  // --- Listener counts, by document event kind ---
  [[nodiscard]] std::uint32_t listener_count(brastel_traits::events::DomEventKind kind) const noexcept {
    return listener_counts_[static_cast<std::size_t>(kind)];
  }
  void add_listener(brastel_traits::events::DomEventKind kind) noexcept { ++listener_counts_[static_cast<std::size_t>(kind)]; }
  void remove_listener(brastel_traits::events::DomEventKind kind) noexcept { --listener_counts_[static_cast<std::size_t>(kind)]; }

 private:
  ZembraState() = default;
  void add_reverse(NodeId node, zembra::ElementId id);
  void forget_reverse(NodeId node, zembra::ElementId id);

  // An empty reverse slot: element ids stay far below it.
  static constexpr std::uint32_t no_id = UINT32_MAX;

  std::unordered_map<const zembra::Template*, std::vector<NodeId>> templates_;
  std::vector<NodeId> stack_;
  std::vector<std::optional<NodeId>> mapping_;
  // The reverse mapping, indexed by node id: nearly every node stands for at most one element id,
  // kept in the list (no_id when none); a node's further ids, which are rare, are in the map.
  std::vector<std::uint32_t> reverse_first_;
  std::unordered_map<NodeId, std::vector<zembra::ElementId>> reverse_more_;
  // Marks of the subtree walk of clear_subtree_mappings, indexed by node id: a node is visited in
  // the current walk when its mark equals walk_.
  std::vector<std::uint32_t> visit_marks_;
  std::uint32_t walk_ = 0;
  std::vector<NodeId> pending_;  // the walk's stack, kept for its capacity
  struct KnownName {
    std::string name;
    std::optional<std::string> ns;
    brastel_dom::node::QualName qualified;
  };
  static constexpr std::size_t max_known_names = 32;
  std::vector<KnownName> known_names_;
  std::vector<zembra::ElementId> mounted_;
  std::array<std::uint32_t, 32> listener_counts_{};
};

}  // namespace zembra_native_dom::mutation_writer
