#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "brastel_dom/node/node.h"

namespace brastel_dom::node {

// The rooms of a node store's element data, as the store keeps rooms for its nodes: in blocks
// allocated together and kept until the store goes, a freed room going to the next element data
// made (most recently freed first), so that elements cloned one after another lie next to each
// other and removing thousands of them frees no memory. Vacant rooms are poisoned under
// AddressSanitizer.
class ElementRooms {
 public:
  ElementRooms() = default;
  ElementRooms(const ElementRooms&) = delete;
  ElementRooms& operator=(const ElementRooms&) = delete;
  // Every node has given its element data back by then: the rooms hold nothing to destroy.
  ~ElementRooms() = default;

  [[nodiscard]] ElementDataPtr make(ElementData data);
  // Destroys element data made here; its room becomes the next one to use.
  void give_back(ElementData* data) noexcept;

  [[nodiscard]] std::size_t in_use() const noexcept { return made_ - free_.size(); }

 private:
  struct alignas(ElementData) Room {
    std::byte bytes[sizeof(ElementData)];
  };
  static constexpr std::size_t rooms_per_block = 256;

  std::vector<std::unique_ptr<Room[]>> blocks_;
  std::size_t made_ = 0;           // rooms handed out from the blocks so far
  std::vector<Room*> free_;        // most recently freed last
};

// The slots of a document's nodes, and the only owner of their storage. A node id is its slot
// index; a new node takes the most recently freed slot, else the next never-used index, so ids are
// reused newest-freed first. Each slot has its own room for a node, in blocks of slots allocated
// together and kept until the store goes: a node built in a freed slot reuses the room of the
// node dropped there, and nodes made one after another (a cloned subtree) lie next to each other.
// Nodes never move. Under AddressSanitizer the room of a vacant slot is poisoned, so that a node
// used after it was removed is still reported.
class NodeStore {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;
  ~NodeStore();

  [[nodiscard]] Node* get(NodeId id) noexcept {
    const std::size_t i = brastel_traits::index_of(id);
    return i < slots_.size() ? slots_[i] : nullptr;
  }
  [[nodiscard]] const Node* get(NodeId id) const noexcept {
    const std::size_t i = brastel_traits::index_of(id);
    return i < slots_.size() ? slots_[i] : nullptr;
  }
  [[nodiscard]] bool contains(NodeId id) const noexcept { return get(id) != nullptr; }
  // The node with this id; a vacant or out-of-range id is the broken invariant "invalid key".
  [[nodiscard]] Node& at(NodeId id) {
    Node* node = get(id);
    if (node == nullptr) [[unlikely]] invalid_key();
    return *node;
  }
  [[nodiscard]] const Node& at(NodeId id) const {
    const Node* node = get(id);
    if (node == nullptr) [[unlikely]] invalid_key();
    return *node;
  }
  // True when `ref` still names the node it was taken from.
  [[nodiscard]] bool is_live(const NodeRef& ref) const noexcept {
    const Node* node = get(ref.id);
    return node != nullptr && node->generation == ref.generation;
  }

  // The id the next insertion will use.
  [[nodiscard]] NodeId next_id() const noexcept {
    return NodeId{free_.empty() ? slots_.size() : free_.back()};
  }
  NodeId insert(NodeData data);
  // Element data for a node of this store, in one of the store's rooms; it goes back there when
  // its node is dropped, and must not outlive the store.
  [[nodiscard]] ElementDataPtr make_element_data(ElementData data) { return element_rooms_.make(std::move(data)); }
  [[nodiscard]] const ElementRooms& element_rooms() const noexcept { return element_rooms_; }
  // Destroys the node of a slot, which becomes the next one to reuse; false for a vacant id.
  bool remove(NodeId id);

  // The number of slots, occupied or not; ids range below it.
  [[nodiscard]] std::size_t slot_count() const noexcept { return slots_.size(); }
  [[nodiscard]] std::size_t len() const noexcept { return slots_.size() - free_.size(); }

 private:
  [[noreturn]] static void invalid_key();

  // The room of one node, on cache-line bounds: a node's hot fields share its first lines.
  struct alignas(64) Room {
    std::byte bytes[sizeof(Node)];
  };
  static constexpr std::size_t rooms_per_block = 256;
  [[nodiscard]] void* room(std::size_t index) noexcept {
    return &blocks_[index / rooms_per_block][index % rooms_per_block];
  }

  // Declared first, destroyed last: dropping the nodes gives their element data back to it.
  ElementRooms element_rooms_;
  std::vector<Node*> slots_;  // null while vacant
  std::vector<std::unique_ptr<Room[]>> blocks_;
  std::vector<std::size_t> free_;  // most recently freed last
  std::uint64_t next_generation_ = 1;
};

}  // namespace brastel_dom::node
