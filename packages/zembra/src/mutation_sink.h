#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zembra/attribute.h"
#include "zembra/ids.h"
#include "zembra/template.h"

namespace zembra {

// Where the tree writes its changes: a document bridge carries every mutation out on a document.
// The mutations work on a stack of nodes: creating or loading a node pushes it, and the operations
// that attach nodes take their `m` nodes from the top, keeping their order (the earliest pushed
// first). Paths are child indexes below the node on top of the stack.
//
// The order the tree emits for one mounted template instance, root by root:
//   1. load_template(template, root index, id) (a dynamic root is created directly instead);
//   2. for each element with dynamic attributes, in document order: assign_node_id(path, id) (not
//      for the root itself, whose id load_template gave), then set_attribute for each of its
//      attributes and create_event_listener for each of its listeners;
//   3. for each dynamic node slot, in reverse document order: create what fills it (pushing its
//      nodes), then replace_placeholder_with_nodes(path, count). An empty slot gets a placeholder.
// A first build ends with append_children(root_element_id, count of the root's nodes).
// Removing a subtree first emits remove_event_listener for each of its listeners.
class MutationSink {
 public:
  virtual ~MutationSink() = default;

  // Clones root `root_index` of the template, maps it to `id` and pushes it.
  virtual void load_template(const Template& tmpl, std::size_t root_index, ElementId id) = 0;
  // Maps the node at `path` below the top of the stack to `id` (the stack is not popped).
  virtual void assign_node_id(std::span<const std::uint8_t> path, ElementId id) = 0;
  virtual void create_placeholder(ElementId id) = 0;
  virtual void create_text_node(std::string_view text, ElementId id) = 0;
  virtual void set_node_text(std::string_view text, ElementId id) = 0;
  virtual void push_root(ElementId id) = 0;
  virtual void append_children(ElementId id, std::size_t m) = 0;
  virtual void insert_nodes_after(ElementId id, std::size_t m) = 0;
  virtual void insert_nodes_before(ElementId id, std::size_t m) = 0;
  // Puts the m nodes in the place of the node of `id` and removes that node.
  virtual void replace_node_with(ElementId id, std::size_t m) = 0;
  // Takes m nodes and puts them in the place of the placeholder at `path` below the new top.
  virtual void replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) = 0;
  virtual void remove_node(ElementId id) = 0;
  virtual void set_attribute(std::string_view name, std::optional<std::string_view> ns, const AttributeValue& value,
                             ElementId id) = 0;
  // `name` is the event name without "on" ("click"); "mounted" asks for a mounted event after the
  // render.
  virtual void create_event_listener(std::string_view name, ElementId id) = 0;
  virtual void remove_event_listener(std::string_view name, ElementId id) = 0;
};

}  // namespace zembra
