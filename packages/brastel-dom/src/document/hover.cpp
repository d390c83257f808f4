// The hover chain and text positions under the pointer.
#include "brastel_dom/document/document.h"

namespace brastel_dom::document {

// Returns true when the hovered node changes, including when the pointer leaves everything; a move
// within the same node does no work.
bool BaseDocument::set_hover_to(float x, float y) {
  const std::optional<node::HitResult> hit_result = hit(x, y);
  if (!hit_result && !hover_node_id) return false;
  if (hit_result && hover_node_id == hit_result->node_id) return false;
  const std::vector<NodeId> old_chain = hover_node_id ? node_layout_ancestors(*hover_node_id) : std::vector<NodeId>{};
  const std::vector<NodeId> new_chain = hit_result ? node_layout_ancestors(hit_result->node_id) : std::vector<NodeId>{};
  // Both run outermost first: the shared ancestors keep their hover state untouched.
  std::size_t common = 0;
  while (common < old_chain.size() && common < new_chain.size() && old_chain[common] == new_chain[common]) ++common;
  // With an old chain of [1, 2, 5] and a new one of [1, 2, 7, 8], `common` is 2: 5 loses the bit,
  // 7 and 8 gain it.
  for (std::size_t i = common; i < old_chain.size(); ++i) set_element_state_bit(old_chain[i], node::element_state::hover, false);
  for (std::size_t i = common; i < new_chain.size(); ++i) set_element_state_bit(new_chain[i], node::element_state::hover, true);
  // Both hover fields must be stored before `get_cursor` runs, since it reads them to choose the
  // cursor.
  hover_node_id = hit_result ? std::optional(hit_result->node_id) : std::nullopt;
  hover_node_is_text = hit_result && hit_result->is_text;
  shell_provider->set_cursor(get_cursor().value_or(brastel_traits::shell::CursorKind::Default));
  shell_provider->request_redraw();
  return true;
}

std::optional<std::pair<NodeId, std::size_t>> BaseDocument::find_text_position(float x, float y) const {
  const std::optional<node::HitResult> hit_result = hit(x, y);
  if (!hit_result) return std::nullopt;
  // A hit that already names its inline root carries the text offset too, so no further lookup is
  // needed.
  if (hit_result->inline_root) return std::pair{*hit_result->inline_root, hit_result->text_offset};
  const Node* root = nodes->get(hit_result->node_id);
  // Otherwise climb the layout parents to the nearest inline root; running out of parents means
  // there is no text position here.
  while (root != nullptr && !root->flags.contains(node::NodeFlags::IS_INLINE_ROOT)) {
    root = root->layout_parent ? nodes->get(*root->layout_parent) : nullptr;
  }
  if (root == nullptr) return std::nullopt;
  // The point in the inline root's content box, where its text is laid out.
  const auto [left, top] = root->absolute_position(0.0f, 0.0f);
  const layout::Point origin = root->text_origin();
  // For example, x 120 with the root at 100 and its text origin at 8 gives a local x of 12.
  const float local_x = x - left - origin.x;
  const float local_y = y - top - origin.y;
  const std::optional<std::size_t> offset = root->text_offset_at_point(local_x, local_y);
  if (!offset) return std::nullopt;
  return std::pair{root->id, *offset};
}

// Moves the focus end and leaves the anchor alone. Without an anchor, or with no text under the
// point, the selection stays as it was and the result is false.
bool BaseDocument::extend_text_selection_to_point(float x, float y) {
  if (!text_selection.anchor) return false;
  const auto position = find_text_position(x, y);
  if (!position) return false;
  SelectionEndpoint focus{position->first, std::nullopt, position->second};
  // When the location comes with a block index, the endpoint is stored as that node plus the index
  // instead of the inline root's own id. The text offset is the same either way.
  if (const auto location = anonymous_block_location(position->first); location && location->second) {
    focus.node = location->first;
    focus.anonymous_block_index = location->second;
  }
  text_selection.focus = focus;
  shell_provider->request_redraw();
  return true;
}

}  // namespace brastel_dom::document
