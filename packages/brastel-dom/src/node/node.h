#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/layout/layout_engine.h"
#include "brastel_dom/node/cressa_data.h"
#include "brastel_dom/node/element.h"
#include "brastel_dom/node/hit_result.h"
#include "brastel_dom/node/layout_data.h"
#include "brastel_dom/util/borrow_cell.h"
#include "brastel_traits/node_id.h"
#include "brastel_traits/shell.h"

namespace brastel_dom::node {

class NodeStore;

struct NodeFlags {
  static constexpr std::uint32_t IS_INLINE_ROOT = 0x1;
  static constexpr std::uint32_t IS_TABLE_ROOT = 0x2;
  static constexpr std::uint32_t IS_IN_DOCUMENT = 0x4;
  static constexpr std::uint32_t IS_ANONYMOUS = 0x8;

  std::uint32_t bits = 0;

  [[nodiscard]] bool contains(std::uint32_t flag) const noexcept { return (bits & flag) == flag; }
  void insert(std::uint32_t flag) noexcept { bits |= flag; }
  void remove(std::uint32_t flag) noexcept { bits &= ~flag; }
};

// Bits of a node's element state (the style engine's :active, :focus, :hover, :enabled, :disabled).
namespace element_state {
inline constexpr std::uint64_t active = 0x1;
inline constexpr std::uint64_t focus = 0x2;
inline constexpr std::uint64_t hover = 0x4;
inline constexpr std::uint64_t enabled = 0x8;
inline constexpr std::uint64_t disabled = 0x10;
inline constexpr std::uint64_t focus_ring = 0x40000000;
}  // namespace element_state

enum class NodeKind : std::uint8_t { Document, Element, AnonymousBlock, Text, Comment };

class ElementRooms;

// Frees element data where it was made: in a room of a node store (`rooms`), or alone on the heap.
struct ElementDataDeleter {
  ElementRooms* rooms = nullptr;
  void operator()(ElementData* data) const noexcept;
};
using ElementDataPtr = std::unique_ptr<ElementData, ElementDataDeleter>;

// A node's kind and payload: elements and anonymous blocks carry element data, text nodes their text.
// The element data is held out of line, so that text and comment nodes do not carry its room.
class NodeData {
 public:
  [[nodiscard]] static NodeData document() { return NodeData(NodeKind::Document, std::monostate{}); }
  [[nodiscard]] static NodeData element(ElementData data) {
    return NodeData(NodeKind::Element, ElementDataPtr(new ElementData(std::move(data))));
  }
  [[nodiscard]] static NodeData anonymous_block(ElementData data) {
    return NodeData(NodeKind::AnonymousBlock, ElementDataPtr(new ElementData(std::move(data))));
  }
  // With element data made in a node store's rooms (NodeStore::make_element_data).
  [[nodiscard]] static NodeData element(ElementDataPtr data) { return NodeData(NodeKind::Element, std::move(data)); }
  [[nodiscard]] static NodeData anonymous_block(ElementDataPtr data) {
    return NodeData(NodeKind::AnonymousBlock, std::move(data));
  }
  [[nodiscard]] static NodeData text(std::string text) { return NodeData(NodeKind::Text, std::move(text)); }
  [[nodiscard]] static NodeData comment() { return NodeData(NodeKind::Comment, std::monostate{}); }

  [[nodiscard]] NodeKind kind() const noexcept { return kind_; }
  // Element data of an element or an anonymous block.
  [[nodiscard]] ElementData* element_data() noexcept {
    const auto* element = std::get_if<ElementDataPtr>(&payload_);
    return element != nullptr ? element->get() : nullptr;
  }
  [[nodiscard]] const ElementData* element_data() const noexcept {
    const auto* element = std::get_if<ElementDataPtr>(&payload_);
    return element != nullptr ? element->get() : nullptr;
  }
  // Element data of an element only.
  [[nodiscard]] ElementData* downcast_element() noexcept {
    return kind_ == NodeKind::Element ? element_data() : nullptr;
  }
  [[nodiscard]] const ElementData* downcast_element() const noexcept {
    return kind_ == NodeKind::Element ? element_data() : nullptr;
  }
  [[nodiscard]] std::string* text() noexcept { return std::get_if<std::string>(&payload_); }
  [[nodiscard]] const std::string* text() const noexcept { return std::get_if<std::string>(&payload_); }

 private:
  using Payload = std::variant<std::monostate, ElementDataPtr, std::string>;
  NodeData(NodeKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  NodeKind kind_;
  Payload payload_;
};

// A node id together with the node's creation number, which no later node in the same document
// shares: it names that one node even after its id has been reused.
struct NodeRef {
  NodeId id{};
  std::uint64_t generation = 0;
  friend bool operator==(const NodeRef&, const NodeRef&) = default;
};

// One node of a document's tree. Created by the document, owned by its node storage, linked to
// other nodes by id in the DOM tree (`parent`, `children`) and the layout tree (`layout_parent`,
// `layout_children`, `before`, `after`). What only boxes of the layout tree need (layout style,
// cache, layouts, scroll offset, paint order) is in its `LayoutData`, made when first written.
class Node {
 public:
  Node(NodeStore* tree, NodeId id, std::uint64_t generation, NodeData data);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  [[nodiscard]] NodeRef ref() const noexcept { return {id, generation}; }
  [[nodiscard]] NodeKind kind() const noexcept { return data.kind(); }
  [[nodiscard]] bool is_element() const noexcept { return data.kind() == NodeKind::Element; }
  [[nodiscard]] bool is_text() const noexcept { return data.kind() == NodeKind::Text; }
  [[nodiscard]] bool is_anonymous_block() const noexcept { return data.kind() == NodeKind::AnonymousBlock; }
  [[nodiscard]] ElementData* element_data() noexcept { return data.element_data(); }
  [[nodiscard]] const ElementData* element_data() const noexcept { return data.element_data(); }
  // The element data when this is an element with the given local name.
  [[nodiscard]] const ElementData* element_named(const Atom& local_name) const noexcept;
  [[nodiscard]] bool is_in_document() const noexcept { return flags.contains(NodeFlags::IS_IN_DOCUMENT); }

  // The first attribute with this local name (elements and anonymous blocks only).
  [[nodiscard]] std::optional<std::string_view> attr(const Atom& local_name) const noexcept;
  [[nodiscard]] cressa::ComputedStyle primary_styles() const { return cressa_element_data.primary_styles(); }

  // The sibling `n` places after this node; counting starts at 0 when it is not among its parent's
  // children.
  [[nodiscard]] const Node* forward(std::size_t n) const;
  [[nodiscard]] bool is_whitespace_node() const noexcept;
  [[nodiscard]] bool is_or_contains_block() const;

  void write_text_content(std::string& out) const;
  [[nodiscard]] std::string text_content() const {
    std::string out;
    write_text_content(out);
    return out;
  }
  void write_outer_html(std::string& out) const;
  [[nodiscard]] std::string node_debug_str() const;

  // A point relative to this node's box in document coordinates.
  [[nodiscard]] std::pair<float, float> absolute_position(float x, float y) const;
  [[nodiscard]] std::optional<std::size_t> text_offset_at_point(float x, float y) const;
  // The node under (x, y), given in the content space of this node's layout parent: this node, a
  // layout descendant, or text of an inline root; none when the point misses them all.
  [[nodiscard]] std::optional<HitResult> hit(float x, float y) const;
  [[nodiscard]] double text_input_v_centering_offset(double scale) const;

  void focus(brastel_traits::shell::ShellProvider& shell);
  void blur(brastel_traits::shell::ShellProvider& shell);
  void enable();
  void disable();

  // Adds restyle-hint bits when the node has style data.
  void add_restyle_hint(std::uint16_t hint) noexcept;
  // Adds damage bits when the node has style data.
  void add_damage(std::uint16_t bits) noexcept;
  // Sets `dirty_descendants` on each ancestor up to the first one already set.
  void mark_ancestors_dirty() const;

  // The node's layout records; null until one of them is first written.
  [[nodiscard]] LayoutData* layout_data() noexcept { return layout_data_.get(); }
  [[nodiscard]] const LayoutData* layout_data() const noexcept { return layout_data_.get(); }
  // The node's layout records, made in their initial state on first use. For writers.
  LayoutData& ensure_layout_data();
  // The layout records read through `layout_data()`, in their initial state while there are none:
  // the engine's default style, zero layouts, scroll offset (0, 0).
  [[nodiscard]] const layout::LayoutStyle& layout_style() const noexcept { return layout_or_initial().layout_style; }
  [[nodiscard]] const layout::Layout& unrounded_layout() const noexcept {
    return layout_or_initial().unrounded_layout;
  }
  [[nodiscard]] const layout::Layout& final_layout() const noexcept { return layout_or_initial().final_layout; }
  // Where the node's text is laid out from, relative to its border box, CSS px: its content box's
  // origin where layout put it, before its box was rounded to whole pixels (as browsers draw text
  // between pixels). Painting and hit testing of text both start from it.
  [[nodiscard]] layout::Point text_origin() const noexcept;
  [[nodiscard]] ScrollOffset scroll_offset() const noexcept { return layout_or_initial().scroll_offset; }

  // What detaching and dropping a node reads and destroys comes first, so that removing a subtree,
  // whose nodes are rarely in the cache by then, touches the first three of the node's four cache
  // lines and no more.
  NodeId id;
  std::optional<NodeId> parent;
  std::vector<NodeId> children;
  NodeFlags flags;
  bool has_snapshot = false;
  NodeData data;
  // Written by the style engine, possibly from its workers, through shared node handles.
  mutable CressaData cressa_element_data;

 private:
  std::unique_ptr<LayoutData> layout_data_;

 public:
  std::optional<NodeId> before;
  std::optional<NodeId> after;
  util::BorrowCell<NodeIdList> layout_children;
  NodeStore* tree;
  std::uint64_t generation;
  mutable std::optional<NodeId> layout_parent;
  mutable std::atomic<std::uint32_t> selector_flags{0};
  std::uint64_t element_state = 0;
  cressa::Display display_constructed_as = cressa::kBlockDisplay;
  mutable std::atomic<bool> snapshot_handled{false};
  mutable std::atomic<bool> dirty_descendants{true};

 private:
  [[nodiscard]] const LayoutData& layout_or_initial() const noexcept;
};

}  // namespace brastel_dom::node
