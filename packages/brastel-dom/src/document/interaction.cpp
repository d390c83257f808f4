// Focus, hover and active state, the cursor, labels and radio groups.
#include "brastel_dom/document/document.h"
#include "brastel_dom/util/atoms.h"
#include "cressa/keyword.h"

namespace brastel_dom::document {

namespace {
using brastel_traits::shell::CursorKind;
}  // namespace

// --- Focus ---

bool BaseDocument::set_focus_to(NodeId id) {
  // Focusing the node that already has focus returns false and triggers neither blur nor focus.
  if (focus_node_id == id) return false;
  // A focused node that has left the document has nothing to blur.
  if (focus_node_id && nodes->contains(*focus_node_id)) {
    // The snapshot comes before the blur so that it holds the node's state from before the change.
    snapshot_node(*focus_node_id);
    nodes->at(*focus_node_id).blur(*shell_provider);
  }
  snapshot_node(id);
  nodes->at(id).focus(*shell_provider);
  focus_node_id = id;
  return true;
}

void BaseDocument::clear_focus() {
  if (!focus_node_id) return;
  if (nodes->contains(*focus_node_id)) {
    snapshot_node(*focus_node_id);
    nodes->at(*focus_node_id).blur(*shell_provider);
  }
  // The id is dropped even if its node is gone, so no stale focus remains.
  focus_node_id.reset();
}

bool BaseDocument::focus_next_node() { return focus_node_in_direction(false); }
bool BaseDocument::focus_previous_node() { return focus_node_in_direction(true); }

bool BaseDocument::focus_node_in_direction(bool backward) {
  // Document order alone decides; tabindex values do not reorder.
  std::vector<NodeId> focusable;
  // An explicit stack gives a preorder walk from node 0.
  std::vector<NodeId> stack;
  stack.reserve(32);
  stack.push_back(NodeId{0});
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const Node* node = nodes->get(id);
    if (node == nullptr) continue;
    if (const node::ElementData* element = node->element_data(); element && element->is_focussable) {
      focusable.push_back(id);
    }
    // Children are pushed last to first so that the first is popped first: for children 1, 2, 3
    // the stack receives 3, 2, 1 and yields 1.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) stack.push_back(*child);
  }
  if (focusable.empty()) return false;
  // This start is used when nothing has focus, or when the focused node is not in the list: the
  // last entry going backward, the first going forward.
  std::size_t next = backward ? focusable.size() - 1 : 0;
  if (focus_node_id) {
    if (const auto at = std::find(focusable.begin(), focusable.end(), *focus_node_id); at != focusable.end()) {
      const std::size_t i = static_cast<std::size_t>(at - focusable.begin());
      // Both directions wrap. With three entries, forward from index 2 gives 0 and backward from
      // index 0 gives 2.
      next = backward ? (i == 0 ? focusable.size() - 1 : i - 1) : (i + 1) % focusable.size();
    }
  }
  // The result of `set_focus_to` is not passed on: with a single focusable node that already has
  // focus, this still returns true.
  set_focus_to(focusable[next]);
  return true;
}

// Falls back to the root element, so a value here does not prove that a node has focus.
std::optional<NodeId> BaseDocument::get_focussed_node_id() const {
  if (focus_node_id) return focus_node_id;
  return try_root_element();
}

node::TextInputData* BaseDocument::focused_text_input() {
  if (!focus_node_id) return nullptr;
  Node* node = nodes->get(*focus_node_id);
  node::ElementData* element = node != nullptr ? node->data.downcast_element() : nullptr;
  auto* input = element != nullptr ? element->special_as<node::special::TextInput>() : nullptr;
  return input != nullptr ? input->data.get() : nullptr;
}

bool BaseDocument::has_focused_text_input() const {
  // The cast lets the const query share the mutable lookup, which itself changes nothing.
  return const_cast<BaseDocument*>(this)->focused_text_input() != nullptr;
}

// --- Hover and active ---

void BaseDocument::set_element_state_bit(NodeId id, std::uint64_t bit, bool on) {
  Node& node = nodes->at(id);
  // Must precede the change to `element_state`, so that the snapshot keeps the old bits.
  snapshot_node(id);
  if (on) {
    node.element_state |= bit;
  } else {
    node.element_state &= ~bit;
  }
  // A state can style descendants too, as in `a:hover span`, so the hint covers the whole subtree.
  node.add_restyle_hint(node::restyle::self_and_descendants);
  node.mark_ancestors_dirty();
}

bool BaseDocument::clear_hover() {
  if (!hover_node_id) return false;
  for (const NodeId id : node_layout_ancestors(*hover_node_id)) set_element_state_bit(id, node::element_state::hover, false);
  hover_node_id.reset();
  hover_node_is_text = false;
  // With the hover id already reset, `get_cursor` returns nothing and the cursor becomes Default.
  shell_provider->set_cursor(get_cursor().value_or(CursorKind::Default));
  shell_provider->request_redraw();
  return true;
}

bool BaseDocument::active_node() {
  if (!hover_node_id) return false;
  if (active_node_id == hover_node_id) return true;
  // The previous chain is released first, so two separate chains are not left active together.
  if (active_node_id) unactive_node();
  for (const NodeId id : node_layout_ancestors(*hover_node_id)) set_element_state_bit(id, node::element_state::active, true);
  active_node_id = hover_node_id;
  return true;
}

std::optional<NodeId> BaseDocument::unactive_node() {
  // Takes the id and clears the field in one step; the caller gets the node that was active, or
  // nothing.
  const std::optional<NodeId> taken = std::exchange(active_node_id, std::nullopt);
  if (taken) {
    for (const NodeId id : node_layout_ancestors(*taken)) set_element_state_bit(id, node::element_state::active, false);
  }
  return taken;
}

// Sources are tried in order: a nested document, an explicit `cursor` keyword, a text input, an
// enclosing link, then plain text. An empty result leaves the choice to the caller.
std::optional<CursorKind> BaseDocument::get_cursor() const {
  if (!hover_node_id) return std::nullopt;
  const Node* node = nodes->get(*hover_node_id);
  if (node == nullptr) return std::nullopt;
  if (const node::ElementData* element = node->data.downcast_element()) {
    if (const auto* sub = element->special_as<node::special::SubDocument>(); sub && sub->document) {
      // The nested document's answer is final, even when empty; the outer element's style is not
      // consulted.
      return sub->document->inner()->get_cursor();
    }
  }
  // Text takes the cursor of the element it is in.
  const Node* styled = node;
  if (node->is_text()) {
    const std::optional<NodeId> parent = node->layout_parent ? node->layout_parent : node->parent;
    styled = parent ? nodes->get(*parent) : nullptr;
    if (styled == nullptr) return std::nullopt;
  }
  const cressa::ComputedStyle style = styled->primary_styles();
  if (!style) return std::nullopt;
  const std::string_view keyword = ::cressa::keyword_name(style->keyword(::cressa::PropertyId::Cursor));
  if (keyword == "none") return CursorKind::Default;  // no cursor kind hides the pointer; keep the arrow
  // An explicit keyword beats the guesses below: a link styled `cursor: wait` does not get the
  // link pointer.
  if (keyword != "auto" && keyword != "default") return brastel_traits::shell::cursor_kind_from_keyword(keyword);
  if (const node::ElementData* element = node->data.downcast_element();
      element && element->special_as<node::special::TextInput>()) {
    return CursorKind::Text;
  }
  // The walk starts at the hovered node itself and runs before the text check, so text in a span
  // inside a link shows Pointer, not Text.
  for (const Node* up = node; up != nullptr; up = up->layout_parent ? nodes->get(*up->layout_parent) : nullptr) {
    if (up->element_named(atoms::a) != nullptr) return CursorKind::Pointer;
  }
  return hover_node_is_text ? CursorKind::Text : CursorKind::Default;
}

// --- Forms ---

std::optional<NodeId> BaseDocument::label_bound_input_element(NodeId label) const {
  const Node& node = nodes->at(label);
  const node::ElementData* element = node.element_data();
  if (element == nullptr) return std::nullopt;
  std::optional<NodeId> found;
  // A `for` attribute decides alone: if no input has that id, the result is empty and inputs
  // nested in the label are not tried.
  if (const auto for_id = element->attr(atoms::for_)) {
    visit_preorder(NodeId{0}, [&](const Node& candidate) {
      if (candidate.element_named(atoms::input) && candidate.attr(atoms::id) == *for_id) found = candidate.id;
      // Turning false once something is found keeps the first match in document order.
      return !found;
    });
    return found;
  }
  visit_preorder(label, [&](const Node& candidate) {
    if (candidate.element_named(atoms::input)) found = candidate.id;
    return !found;
  });
  return found;
}

// Sets every matching element, not just the new choice: with 4, 7 and 9 in the group and `checked`
// 7, they become false, true, false. An id outside the group unchecks all of them.
void BaseDocument::toggle_radio(std::string_view group_name, NodeId checked) {
  for (std::size_t i = 0; i < nodes->slot_count(); ++i) {
    // Slots can be empty, hence the null check below.
    Node* node = nodes->get(NodeId{i});
    node::ElementData* element = node != nullptr ? node->data.downcast_element() : nullptr;
    if (element == nullptr || element->attr(atoms::name) != group_name) continue;
    if (auto* state = element->special_as<node::special::CheckboxInput>()) state->checked = node->id == checked;
  }
}

}  // namespace brastel_dom::document
