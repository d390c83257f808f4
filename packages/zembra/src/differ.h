#pragma once

// Creates, diffs and removes mounted VNodes, writing each change into a mutation sink. Internal to
// zembra.

#include <cstddef>
#include <vector>

#include "zembra/ids.h"
#include "zembra/mutation_sink.h"
#include "zembra/runtime.h"
#include "zembra/vnode.h"

namespace zembra::detail {

class Differ {
 public:
  // `owner` is the scope whose render is being written.
  Differ(Runtime& runtime, MutationSink& sink, Scope& owner) : runtime_(runtime), sink_(sink), owner_(&owner) {}

  // Creates the node's document nodes and pushes its roots; returns how many were pushed.
  std::size_t create(VNode& node);
  // Brings the document from `old_node` to `new_node`; the mount moves to `new_node`.
  void diff(VNode& old_node, VNode& new_node);

 private:
  class OwnerSwap;

  std::size_t create_dynamic(DynamicNode& node);
  std::size_t create_component(DynamicNode& node);
  void write_new_attribute(const Attribute& attribute, ElementId id);
  void diff_attribute(const Attribute& old_attribute, const Attribute& new_attribute, ElementId id);
  void clear_attribute(const Attribute& attribute, ElementId id);
  void diff_dynamic(DynamicNode& old_node, DynamicNode& new_node);
  void diff_children(std::vector<VNode>& old_children, std::vector<VNode>& new_children);
  void diff_by_position(std::vector<VNode>& old_children, std::vector<VNode>& new_children, std::size_t start,
                        std::size_t old_end, std::size_t new_end);
  void diff_keyed(std::vector<VNode>& old_children, std::vector<VNode>& new_children);
  void diff_keyed_middle(std::vector<VNode>& old_children, std::vector<VNode>& new_children, std::size_t start,
                         std::size_t old_end, std::size_t new_end);

  // Replaces `old_node` by the m nodes on top of the stack, or removes it.
  template <class Node>
  void replace(Node& old_node, std::size_t m);
  template <class Node>
  void remove(Node& old_node);
  std::size_t push_roots(const VNode& node);

  // Calls `visit` with each document node a mounted node occupies directly in its parent, in order.
  template <class Visit>
  void each_top_id(const VNode& node, Visit& visit) const;
  template <class Visit>
  void each_top_id(const DynamicNode& node, Visit& visit) const;
  // The first or last of those, without collecting them.
  enum class Edge { First, Last };
  [[nodiscard]] ElementId edge_id(Edge edge, const VNode& node) const;
  [[nodiscard]] ElementId edge_id(Edge edge, const DynamicNode& node) const;
  [[nodiscard]] const VNode& component_render(const DynamicNode& node) const;

  // Emits remove_event_listener for every listener of a subtree about to leave the document.
  void remove_listeners(const VNode& node);
  void remove_listeners(const DynamicNode& node);
  // Frees the element ids of a removed subtree and drops its components.
  void release(VNode& node);
  void release(DynamicNode& node);

  Runtime& runtime_;
  MutationSink& sink_;
  Scope* owner_;
};

// The longest strictly increasing subsequence of `values`, ignoring entries equal to `skip`: the
// positions of its members, ascending.
[[nodiscard]] std::vector<std::size_t> longest_increasing_subsequence(const std::vector<std::size_t>& values,
                                                                      std::size_t skip);

}  // namespace zembra::detail
