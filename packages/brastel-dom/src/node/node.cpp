/*
 * Allocates document nodes and their element data, and implements what nodes do: lookups, text and
 * markup output, positions, focus and enabled state. Both kinds of storage cut rooms out of fixed
 * blocks and hand freed rooms out again, so a live object keeps its address while ids and memory
 * get reused. Nodes name each other by id and resolve those ids through `tree`, which means a node
 * is usable only as long as its store. Layout is read through `layout_or_initial()`, which also
 * answers for nodes never laid out. State changes share one pattern: set bits in `element_state`,
 * add a restyle hint, then mark the ancestors dirty.
 */
#include "brastel_dom/node/node.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// With AddressSanitizer on, touching a room that is not handed out is reported, although the block
// around it is still allocated.
#define KESTRIN_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KESTRIN_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
// The arguments are still evaluated and cast to void, so variables used only for poisoning raise
// no unused warnings.
#define KESTRIN_POISON(address, size) ((void)(address), (void)(size))
#define KESTRIN_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

#include "brastel_dom/html/escape.h"
#include "brastel_dom/node/node_store.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/fatal.h"
#include "kestrin_common/utf8.h"

namespace brastel_dom::node {
namespace {

// Decides which elements carry the enabled or disabled state bit; elements with other names get
// neither.
bool is_form_control_name(const Atom& local) {
  return local == atoms::button || local == atoms::input || local == atoms::select || local == atoms::textarea;
}

// Just these five ASCII characters count, so text holding a no-break space is not whitespace.
bool is_html_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Every currentColor in an attribute value (an ASCII case-insensitive keyword, as CSS and SVG read
// it) replaced by the element's computed colour.
std::string substitute_current_color(std::string_view value, std::string_view color) {
  constexpr std::string_view keyword = "currentcolor";
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    // The length test comes first so that the comparison cannot read past the end. The keyword has
    // 12 characters: in "x currentColor" (14 characters) the match is found at i = 2, where
    // exactly 12 remain.
    const bool match = value.size() - i >= keyword.size() &&
                       std::equal(keyword.begin(), keyword.end(), value.begin() + std::ptrdiff_t(i),
                                  [](char k, char v) { return k == ascii_lower(v); });
    if (match) {
      out += color;
      i += keyword.size();
    } else {
      out.push_back(value[i++]);
    }
  }
  return out;
}

}  // namespace

// Checked once here, so that a constructed reference always had style data behind it.
StyleDataRef::StyleDataRef(const CressaData& data) : data_(data.get()) {
  if (data_ == nullptr) kestrin_common::fatal("element has no style data");
}

void NodeStore::invalid_key() { kestrin_common::fatal("invalid key"); }

namespace {

// Adds a block of `rooms` rooms, poisoned until each is handed out: node stores keep their nodes and
// their element data in such blocks.
template <typename Room>
void add_room_block(std::vector<std::unique_ptr<Room[]>>& blocks, std::size_t rooms) {
  // The rooms start as uninitialised memory. Growing `blocks` moves the pointers to the blocks,
  // not the blocks, so objects already living in rooms stay where they are.
  blocks.push_back(std::make_unique_for_overwrite<Room[]>(rooms));
  KESTRIN_POISON(blocks.back().get(), sizeof(Room) * rooms);
}

}  // namespace

// `rooms` is null for data made with plain `new`, as `NodeData::element(ElementData)` does. Mixing
// the two up would delete memory inside a block or put a heap address on the free list.
void ElementDataDeleter::operator()(ElementData* data) const noexcept {
  if (rooms != nullptr) {
    rooms->give_back(data);
  } else {
    delete data;
  }
}

ElementDataPtr ElementRooms::make(ElementData data) {
  Room* room = nullptr;
  if (!free_.empty()) {
    room = free_.back();
    free_.pop_back();
  } else {
    // `made_` counts rooms taken fresh from blocks and never goes down. At a multiple of the block
    // size the last block is full: with four rooms a block, `made_` = 4 opens a second block and
    // takes its room 0.
    if (made_ % rooms_per_block == 0) add_room_block(blocks_, rooms_per_block);
    room = &blocks_.back()[made_ % rooms_per_block];
    ++made_;
  }
  KESTRIN_UNPOISON(room, sizeof(Room));
  // The deleter keeps a plain pointer to this object, which must therefore stay in place and
  // outlive all element data made here.
  return ElementDataPtr(new (room) ElementData(std::move(data)), ElementDataDeleter{this});
}

void ElementRooms::give_back(ElementData* data) noexcept {
  // Destroyed before poisoning, because the destructor still reads the room.
  std::destroy_at(data);
  KESTRIN_POISON(data, sizeof(Room));
  // Room for every room at once: element data is freed in runs (a subtree dropped).
  if (free_.size() == free_.capacity()) free_.reserve(made_);
  free_.push_back(reinterpret_cast<Room*>(data));
}

NodeStore::~NodeStore() {
  // Nodes were built with placement new, so freeing the blocks would not run their destructors.
  // Doing it in the body means the store's own members still exist while nodes release what they
  // hold. Slots of removed nodes are null.
  for (Node* node : slots_) {
    if (node != nullptr) std::destroy_at(node);
  }
}

NodeId NodeStore::insert(NodeData data) {
  const NodeId id = next_id();
  const std::size_t index = brastel_traits::index_of(id);
  // An index one past the end means a new slot; any other index is the free list's last entry,
  // which is taken off here.
  if (index == slots_.size()) {
    if (index % rooms_per_block == 0) add_room_block(blocks_, rooms_per_block);
    slots_.push_back(nullptr);
  } else {
    free_.pop_back();
  }
  void* place = room(index);
  KESTRIN_UNPOISON(place, sizeof(Room));
  // The generation rises with each insert, so a `NodeRef` to a removed node does not match a later
  // node that got the same id.
  slots_[index] = new (place) Node(this, id, next_generation_++, std::move(data));
  return id;
}

bool NodeStore::remove(NodeId id) {
  const std::size_t i = brastel_traits::index_of(id);
  // An id out of range or already removed is reported with false, not treated as fatal.
  if (i >= slots_.size() || slots_[i] == nullptr) return false;
  // Vacant before the node's own destructor runs: whatever it drops may look the id up.
  Node* node = std::exchange(slots_[i], nullptr);
  // Room for every slot at once: removals come in runs of thousands (a list replaced).
  if (free_.size() == free_.capacity()) free_.reserve(slots_.size());
  free_.push_back(i);
  std::destroy_at(node);
  KESTRIN_POISON(node, sizeof(Room));
  return true;
}

Node::Node(NodeStore* owner, NodeId node_id, std::uint64_t node_generation, NodeData node_data)
    : id(node_id), data(std::move(node_data)), tree(owner), generation(node_generation) {
  // The mere presence of `disabled` counts, whatever its value. This is read at creation; later
  // changes go through `enable()` and `disable()`.
  if (const ElementData* element = data.downcast_element(); element && is_form_control_name(element->name.local)) {
    element_state = element->has_attr(atoms::disabled) ? element_state::disabled : element_state::enabled;
  }
}

LayoutData& Node::ensure_layout_data() {
  if (!layout_data_) layout_data_ = std::make_unique<LayoutData>();
  return *layout_data_;
}

const LayoutData& Node::layout_or_initial() const noexcept {
  // One shared default for all nodes without records, so reading allocates nothing. A reference
  // taken from it does not follow the node: after `ensure_layout_data()` it still shows the
  // defaults.
  static const LayoutData initial;
  return layout_data_ ? *layout_data_ : initial;
}

layout::Point Node::text_origin() const noexcept {
  const LayoutData& data = layout_or_initial();
  const layout::Layout& box = data.final_layout;
  // With a left border of 1, left padding of 4 and a rounding offset of 0.3, text starts at x =
  // 5.3.
  return {box.border.left + box.padding.left + data.content_rounding_offset.x,
          box.border.top + box.padding.top + data.content_rounding_offset.y};
}

const ElementData* Node::element_named(const Atom& local_name) const noexcept {
  const ElementData* element = data.downcast_element();
  return element != nullptr && element->name.local == local_name ? element : nullptr;
}

std::optional<std::string_view> Node::attr(const Atom& local_name) const noexcept {
  if (const ElementData* element = data.element_data()) return element->attr(local_name);
  return std::nullopt;
}

const Node* Node::forward(std::size_t n) const {
  if (!parent) return nullptr;
  const Node& parent_node = tree->at(*parent);
  const auto& siblings = parent_node.children;
  const auto found = std::find(siblings.begin(), siblings.end(), id);
  const std::size_t index = found == siblings.end() ? 0 : static_cast<std::size_t>(found - siblings.begin());
  // For siblings 4, 7, 9 and this node 7, n = 1 gives 9, while n = 2 reaches index 3 and gives
  // null. The search is linear in the number of siblings.
  if (index + n >= siblings.size()) return nullptr;
  return &tree->at(siblings[index + n]);
}

bool Node::is_whitespace_node() const noexcept {
  const std::string* text = data.text();
  // Empty text counts as whitespace too.
  return text != nullptr && std::all_of(text->begin(), text->end(), is_html_whitespace);
}

bool Node::is_or_contains_block() const {
  if (const auto style = primary_styles()) {
    const ::cressa::Keyword position = style->position();
    // Tested before display, because absolute and fixed boxes compute to block-level displays yet
    // do not break up the inline content around them.
    if (position == ::cressa::Keyword::Absolute || position == ::cressa::Keyword::Fixed) return false;
    const cressa::Display display = style->display();
    if (display.outside == cressa::DisplayOutside::None) return false;
    if (display.outside == cressa::DisplayOutside::Block) return true;
    // An inline-level box with its own inner layout, such as an inline-block, keeps any blocks
    // inside itself. Only plain inline boxes, and nodes without styles, go on to ask their
    // children: a span holding a div answers true.
    if (display.inside != cressa::DisplayInside::Flow) return false;
  }
  return std::any_of(children.begin(), children.end(),
                     [this](NodeId child) { return tree->at(child).is_or_contains_block(); });
}

void Node::write_text_content(std::string& out) const {
  if (const std::string* text = data.text()) {
    out += *text;
    return;
  }
  if (data.element_data() == nullptr) return;
  // Depth first in child order, without recursion so that deep trees cannot exhaust the stack.
  std::vector<NodeId> stack(children.rbegin(), children.rend());
  while (!stack.empty()) {
    const Node& node = tree->at(stack.back());
    stack.pop_back();
    if (const std::string* text = node.data.text()) {
      out += *text;
    } else if (node.data.element_data() != nullptr) {
      // Pushed in reverse so that the first child is popped next. With children 2 and 3, where 2
      // holds 5 and 6, the stack goes from 3, 2 to 3, 6, 5 and the text comes out as 5, 6, 3.
      stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
    }
  }
}

void Node::write_outer_html(std::string& out) const {
  if (const std::string* text = data.text()) {
    // Escaped, so that text holding "<" or "&" cannot change the structure of the markup.
    html::escape_text_into(out, *text);
    return;
  }
  const ElementData* element = data.downcast_element();
  // Comments, documents and anonymous blocks write nothing, and neither do their children.
  if (element == nullptr) return;
  std::optional<std::string> current_color;
  // Taken per element, since each child resolves its own colour. Without styles, currentColor
  // stays in the markup as written.
  if (const auto style = primary_styles()) current_color = cressa::serialize_computed_color(*style);

  out.push_back('<');
  out += element->name.local.view();
  for (const Attribute& attribute : element->attrs) {
    out.push_back(' ');
    out += attribute.name.local.view();
    out += "=\"";
    if (current_color) {
      // Substituted before escaping, so the inserted colour is escaped along with the rest of the
      // value.
      html::escape_attribute_value_into(out, substitute_current_color(attribute.value, *current_color));
    } else {
      html::escape_attribute_value_into(out, attribute.value);
    }
    out.push_back('"');
  }
  if (children.empty()) {
    out += " />";
    return;
  }
  out.push_back('>');
  for (const NodeId child : children) tree->at(child).write_outer_html(out);
  out += "</";
  out += element->name.local.view();
  out.push_back('>');
}

std::string Node::node_debug_str() const {
  switch (data.kind()) {
    case NodeKind::Document:
      return "DOCUMENT";
    case NodeKind::AnonymousBlock:
      return "AnonymousBlock";
    case NodeKind::Comment:
      return "COMMENT";
    case NodeKind::Text: {
      const std::string& text = *data.text();
      // The cut counts bytes and can fall inside a character: nine ASCII letters followed by a
      // two-byte one leave half of it, and the fixed message is returned instead of broken text.
      const std::string_view head = std::string_view(text).substr(0, 10);
      if (!kestrin_common::is_valid_utf8(head)) return "TEXT INVALID UTF8";
      return "TEXT " + std::string(head);
    }
    case NodeKind::Element:
      break;
  }
  const ElementData& element = *data.element_data();
  // An element reads like `<div #main .card> (...)`, with its display in the brackets; a class
  // value with a space is written as `class="a b"`, and an empty one is left out.
  std::string out = "<" + element.name.local.str();
  if (const auto id_value = element.attr(atoms::id)) out += " #" + std::string(*id_value);
  if (const auto class_value = element.attr(atoms::class_); class_value && !class_value->empty()) {
    if (class_value->find(' ') != std::string_view::npos) {
      out += " class=\"" + std::string(*class_value) + "\"";
    } else {
      out += " ." + std::string(*class_value);
    }
  }
  out += "> (";
  out += cressa::display_css_text(display_constructed_as);
  out += ")";
  return out;
}

std::pair<float, float> Node::absolute_position(float x, float y) const {
  const Node* node = this;
  while (true) {
    const LayoutData& box = node->layout_or_initial();
    // Undoes, level by level, the shift `hit()` makes on its way down, this node's own scroll
    // offset included. From x = 0, a node at 10 inside a parent at 20 scrolled by 5 gives 0 + 10 +
    // 20 - 5 = 25.
    x += box.final_layout.location.x - static_cast<float>(box.scroll_offset.x);
    y += box.final_layout.location.y - static_cast<float>(box.scroll_offset.y);
    if (!node->layout_parent) return {x, y};
    node = &tree->at(*node->layout_parent);
  }
}

std::optional<std::size_t> Node::text_offset_at_point(float x, float y) const {
  if (!flags.contains(NodeFlags::IS_INLINE_ROOT)) return std::nullopt;
  const ElementData* element = data.element_data();
  if (element == nullptr || !element->inline_layout_data) return std::nullopt;
  const text::TextLayout& layout = *element->inline_layout_data;
  const float scale = layout.layout.scale();
  // The point must already be relative to the text's origin; `hit()` subtracts `text_origin()`
  // itself, this method does not. It arrives in CSS px and the text is laid out in device px, so
  // at scale 2 an x of 10 looks up 20.
  const auto cluster = layout.cluster_at_point(x * scale, y * scale);
  if (!cluster) return std::nullopt;
  return cluster->caret_offset();
}

double Node::text_input_v_centering_offset(double scale) const {
  const ElementData* element = data.element_data();
  if (element == nullptr) return 0.0;
  const auto* input = element->special_as<special::TextInput>();
  if (input == nullptr || input->data->is_multiline) return 0.0;
  const layout::Layout& box = final_layout();
  const float content_height =
      box.size.height - box.padding.top - box.padding.bottom - box.border.top - box.border.bottom;
  const float editor_height = text::current_layout(input->data->editor).height() / static_cast<float>(scale);
  // The editor's height is in device px and is divided by the scale first: content 30 high and an
  // editor of 40 at scale 2 give (30 - 20) / 2 = 5. Text taller than the box stays at the top
  // instead of moving above it.
  return std::max(0.0, static_cast<double>((content_height - editor_height) * 0.5f));
}

void Node::add_restyle_hint(std::uint16_t hint) noexcept {
  // Hints accumulate until cleared elsewhere; on a node without style data the call does nothing.
  if (ElementStyleData* style = cressa_element_data.get()) style->restyle_hint |= hint;
}

void Node::add_damage(std::uint16_t bits) noexcept {
  if (ElementStyleData* style = cressa_element_data.get()) style->damage |= bits;
}

void Node::mark_ancestors_dirty() const {
  std::optional<NodeId> next = parent;
  while (next) {
    const Node& ancestor = tree->at(*next);
    // Stopping at the first set flag relies on everything above it being set as well, so code that
    // clears flags must not leave a clear ancestor over a set one. New nodes start with the flag
    // set: after attaching one, call this on the attached node itself, since a call from its
    // children stops right there.
    if (ancestor.dirty_descendants.exchange(true, std::memory_order_relaxed)) return;
    next = ancestor.parent;
  }
}

void Node::focus(brastel_traits::shell::ShellProvider& shell) {
  element_state |= element_state::focus | element_state::focus_ring;
  add_restyle_hint(restyle::self_and_descendants);
  mark_ancestors_dirty();
  const ElementData* element = data.downcast_element();
  if (element == nullptr || !element->special_as<special::TextInput>()) return;
  shell.set_ime_enabled(true);
  const layout::Layout& box = final_layout();
  const auto [x, y] = absolute_position(0.0f, 0.0f);
  // Passes the content box from the last layout: a box 200 wide with 4 of padding and 1 of border
  // on each side gives a width of 190.
  shell.set_ime_cursor_area(x + box.border.left + box.padding.left, y + box.border.top + box.padding.top,
                            box.size.width - box.padding.left - box.padding.right - box.border.left - box.border.right,
                            box.size.height - box.padding.top - box.padding.bottom - box.border.top - box.border.bottom);
}

// When focus moves between two text inputs, blur the old one before focusing the new one; the
// other way round, this call would switch off the input method that `focus()` just enabled.
void Node::blur(brastel_traits::shell::ShellProvider& shell) {
  element_state &= ~(element_state::focus | element_state::focus_ring);
  add_restyle_hint(restyle::self_and_descendants);
  mark_ancestors_dirty();
  const ElementData* element = data.downcast_element();
  if (element != nullptr && element->special_as<special::TextInput>()) shell.set_ime_enabled(false);
}

void Node::enable() {
  if (const ElementData* element = data.element_data(); element && is_form_control_name(element->name.local)) {
    // Clears one bit as it sets the other, so a control never has both. The `disabled` attribute
    // itself is left untouched.
    element_state = (element_state & ~element_state::disabled) | element_state::enabled;
  }
  add_restyle_hint(restyle::self_and_descendants);
  mark_ancestors_dirty();
}

void Node::disable() {
  if (const ElementData* element = data.element_data(); element && is_form_control_name(element->name.local)) {
    element_state = (element_state & ~element_state::enabled) | element_state::disabled;
  }
  // Runs for elements of any name, even where no state bit changed.
  add_restyle_hint(restyle::self_and_descendants);
  mark_ancestors_dirty();
}

}  // namespace brastel_dom::node
