// Text selection ranges and the selected text.
#include <algorithm>

#include "brastel_dom/document/document.h"

namespace brastel_dom::document {
namespace {

// Moves a byte offset into `text` back to the start of the character it falls in, and into range.
std::size_t clamp_to_character_boundary(std::string_view text, std::size_t offset) {
  // Clamping comes first so that the loop never reads past the text. An offset equal to the size
  // is kept as a valid end. In a three-byte text holding "a" and a two-byte character, offset 2
  // falls on a continuation byte and moves back to 1, while offset 9 becomes 3.
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}

// Null stands for a missing node, a node that is not an element and an element without inline
// layout alike, so callers can pass the result of a lookup straight in.
const text::TextLayout* text_layout_of(const Node* node) {
  if (node == nullptr) return nullptr;
  const node::ElementData* element = node->element_data();
  return element != nullptr ? element->inline_layout_data.get() : nullptr;
}

}  // namespace

// Describes an anonymous block by its parent and its position among the parent's anonymous layout
// children, which find_anonymous_block_by_index turns back into an id. With layout children A,
// anon1, B, anon2, the location of anon2 is the parent and index 1, because A and B are not
// counted.
std::optional<std::pair<NodeId, std::optional<std::size_t>>> BaseDocument::anonymous_block_location(NodeId id) const {
  const Node* node = nodes->get(id);
  if (node == nullptr || !node->is_anonymous_block() || !node->parent) return std::nullopt;
  const NodeId parent = *node->parent;
  const auto layout_children = nodes->at(parent).layout_children.borrow();
  if (!*layout_children) return std::pair{parent, std::optional<std::size_t>()};
  std::size_t index = 0;
  for (const NodeId child : **layout_children) {
    // The match is tested before counting, so the index is the number of anonymous blocks in front
    // of this one.
    if (child == id) return std::pair{parent, std::optional<std::size_t>(index)};
    if (const Node* sibling = nodes->get(child); sibling && sibling->is_anonymous_block()) ++index;
  }
  // The parent no longer lists the block among its layout children, so the parent is reported
  // without an index.
  return std::pair{parent, std::optional<std::size_t>()};
}

std::optional<NodeId> BaseDocument::find_anonymous_block_by_index(NodeId id, std::size_t index) const {
  const Node* node = nodes->get(id);
  if (node == nullptr) return std::nullopt;
  const auto layout_children = node->layout_children.borrow();
  if (!*layout_children) return std::nullopt;
  for (const NodeId child : **layout_children) {
    const Node* candidate = nodes->get(child);
    if (candidate == nullptr || !candidate->is_anonymous_block()) continue;
    // Only anonymous children use up the index: with A, anon1, B, anon2 and index 1, anon1 lowers
    // it to 0 and anon2 is returned. An index past the last block ends in no result.
    if (index == 0) return child;
    --index;
  }
  return std::nullopt;
}

// Yields at most one non-empty byte range for each inline root the selection touches. Both
// endpoints must resolve to existing nodes, otherwise the result is empty.
std::vector<TextSelectionRange> BaseDocument::get_text_selection_ranges() const {
  const auto resolve = [this](const std::optional<SelectionEndpoint>& endpoint) -> std::optional<NodeId> {
    if (!endpoint) return std::nullopt;
    std::optional<NodeId> root = endpoint->node;
    // Here the endpoint's node is the parent, and the block is looked up in the layout as it is
    // now.
    if (endpoint->anonymous_block_index) root = find_anonymous_block_by_index(endpoint->node, *endpoint->anonymous_block_index);
    if (!root || !nodes->contains(*root)) return std::nullopt;
    return root;
  };
  const auto anchor_root = resolve(text_selection.anchor);
  const auto focus_root = resolve(text_selection.focus);
  if (!anchor_root || !focus_root) return {};

  // Offsets that no longer fall on a character (the text changed since) are moved back to one,
  // so that no range splits a character.
  const auto range_of = [this](NodeId root, std::size_t start, std::size_t end) -> std::optional<TextSelectionRange> {
    const text::TextLayout* layout = text_layout_of(nodes->get(root));
    if (layout == nullptr) return std::nullopt;
    start = clamp_to_character_boundary(layout->text, start);
    end = clamp_to_character_boundary(layout->text, end);
    // A collapsed selection, or one that clamping has emptied, gives no range.
    if (start >= end) return std::nullopt;
    return TextSelectionRange{root, start, end};
  };

  std::vector<TextSelectionRange> ranges;
  const std::size_t anchor_offset = text_selection.anchor->offset;
  const std::size_t focus_offset = text_selection.focus->offset;
  if (*anchor_root == *focus_root) {
    // Within one root the offsets alone tell the direction, so a selection dragged backwards is
    // put in ascending order here.
    if (auto range = range_of(*anchor_root, std::min(anchor_offset, focus_offset), std::max(anchor_offset, focus_offset))) {
      ranges.push_back(*range);
    }
    return ranges;
  }
  const auto roots = collect_inline_roots_in_range(*anchor_root, *focus_root);
  if (roots.empty()) return ranges;
  // Across roots the offsets cannot be compared, so the first collected root decides which
  // endpoint is the start. Each offset must stay paired with its own root when the two are
  // swapped.
  const bool anchor_first = roots.front() == *anchor_root;
  const NodeId start_root = anchor_first ? *anchor_root : *focus_root;
  const NodeId end_root = anchor_first ? *focus_root : *anchor_root;
  const std::size_t start_offset = anchor_first ? anchor_offset : focus_offset;
  const std::size_t end_offset = anchor_first ? focus_offset : anchor_offset;
  for (const NodeId root : roots) {
    const text::TextLayout* layout = text_layout_of(nodes->get(root));
    if (layout == nullptr) continue;
    const std::size_t length = layout->text.size();
    std::optional<TextSelectionRange> range;
    // For roots of 10, 5 and 8 bytes with start offset 4 and end offset 3, the ranges are 4 to 10,
    // 0 to 5 and 0 to 3.
    if (root == start_root) {
      range = range_of(root, start_offset, length);
    } else if (root == end_root) {
      range = range_of(root, 0, end_offset);
    } else {
      range = range_of(root, 0, length);
    }
    if (range) ranges.push_back(*range);
  }
  return ranges;
}

std::optional<std::string> BaseDocument::get_selected_text() const {
  const auto ranges = get_text_selection_ranges();
  if (ranges.empty()) return std::nullopt;
  std::string text;
  for (const auto& range : ranges) {
    const text::TextLayout* layout = text_layout_of(nodes->get(range.root));
    if (layout == nullptr) return std::nullopt;
    if (range.end > layout->text.size()) continue;
    // The space goes only between pieces, so "foo" and "bar" from two roots become "foo bar".
    if (!text.empty()) text.push_back(' ');
    text.append(layout->text, range.start, range.end - range.start);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace brastel_dom::document
