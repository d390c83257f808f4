#include "brastel_dom/layout/containing_blocks.h"

#include <cmath>
#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/dispatch.h"
#include "tavrin/absolute_layout.h"

namespace brastel_dom::layout {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;

// A containing block met on the walk: its padding box in document coordinates, and the box it
// belongs to (none for the viewport).
struct ContainingBlock {
  std::optional<NodeId> owner;
  tavrin::Point<float> origin;
  tavrin::Size<float> size;
};

bool has_transform(const cressa::ComputedValues& style) {
  return !::cressa::list_items(style.get(PropertyId::Transform)).empty();
}

// The padding box of a laid-out box whose border box stands at `origin`.
ContainingBlock padding_box(NodeId owner, tavrin::Point<float> origin, const tavrin::Layout& box) {
  return {owner,
          {origin.x + box.border.left, origin.y + box.border.top},
          {std::max(0.0f, box.size.width - box.border.left - box.border.right - box.scrollbar_size.width),
           std::max(0.0f, box.size.height - box.border.top - box.border.bottom - box.scrollbar_size.height)}};
}

bool same_size(tavrin::Size<float> a, tavrin::Size<float> b) {
  return std::abs(a.width - b.width) < 1e-3f && std::abs(a.height - b.height) < 1e-3f;
}

// The boxes from the containing block's owner (or the root) down to the moved box's parent hold
// the box in their content, so that hit testing and painting reach it where it now stands.
void extend_content(document::BaseDocument& doc, std::span<const NodeId> path, NodeId moved) {
  NodeId inner = moved;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const node::Node& child = doc.node(inner);
    const tavrin::Layout& box = child.unrounded_layout();
    const tavrin::Point<float> far =
        tavrin::overflow_contribution(child.layout_style(), box.location, box.size, box.content_size);
    tavrin::Layout& outer = doc.node(*it).ensure_layout_data().unrounded_layout;
    const tavrin::Size<float> grown{std::max(outer.content_size.width, far.x),
                                    std::max(outer.content_size.height, far.y)};
    if (grown == outer.content_size) return;
    outer.content_size = grown;
    inner = *it;
  }
}

// Places `child` of `parent` (its border box at `parent_origin`, scrolled by `scroll`) in `cb`.
void place(document::BaseDocument& doc, NodeId child, const tavrin::Layout& parent, tavrin::Point<float> parent_origin,
           tavrin::Point<float> scroll, const ContainingBlock& cb) {
  node::Node& node = doc.node(child);
  const tavrin::Layout current = node.unrounded_layout();
  // The containing block in the coordinates the child's location is given in.
  const tavrin::AbsoluteContainingBlock target{
      {cb.origin.x - parent_origin.x + scroll.x, cb.origin.y - parent_origin.y + scroll.y}, cb.size};
  const ContainingBlock own = padding_box(NodeId{}, {0.0f, 0.0f}, parent);
  const tavrin::Style& style = node.layout_style();
  if (same_size(own.size, cb.size)) {
    // The same sizes resolve the same way: only the offsets the insets give move.
    tavrin::Layout moved = current;
    if (!style.inset.left.is_auto() || !style.inset.right.is_auto()) {
      moved.location.x += target.offset.x - own.origin.x;
    }
    if (!style.inset.top.is_auto() || !style.inset.bottom.is_auto()) {
      moved.location.y += target.offset.y - own.origin.y;
    }
    node.ensure_layout_data().unrounded_layout = moved;
    return;
  }
  // Where the insets are auto the box keeps the static position it was given.
  DocumentLayoutTree tree(doc);
  const tavrin::StaticPosition static_position{
      {current.location.x - current.margin.left, current.location.y - current.margin.top}, {}};
  (void)tavrin::layout_absolute_child(tree, to_tavrin(child), current.order, target, static_position);
}

// `path` holds the boxes from the outermost containing block's owner down to `id`'s parent.
void walk(document::BaseDocument& doc, NodeId id, tavrin::Point<float> origin, ContainingBlock absolute,
          ContainingBlock fixed, std::vector<NodeId>& path) {
  const node::Node& node = doc.node(id);
  if (node.layout_style().display == tavrin::Display::None) return;
  const auto list = node.layout_children.borrow();
  if (!list->has_value() || (*list)->empty()) return;
  const std::vector<NodeId>& children = **list;
  const tavrin::Layout box = node.unrounded_layout();
  if (const cressa::ComputedStyle style = node.primary_styles()) {
    const bool transformed = has_transform(*style);
    if (transformed || style->position() != Keyword::Static) absolute = padding_box(id, origin, box);
    if (transformed) fixed = absolute;
  }
  const tavrin::Point<float> scroll{static_cast<float>(node.scroll_offset().x),
                                    static_cast<float>(node.scroll_offset().y)};
  for (const NodeId child : children) {
    if (const cressa::ComputedStyle style = doc.node(child).primary_styles()) {
      const Keyword position = style->position();
      const ContainingBlock* cb =
          position == Keyword::Absolute ? &absolute : position == Keyword::Fixed ? &fixed : nullptr;
      if (cb != nullptr && cb->owner != id) {
        place(doc, child, box, origin, scroll, *cb);
        // The boxes from the containing block's owner (the root for the viewport) down to `id`.
        const auto owner = cb->owner ? std::find(path.begin(), path.end(), *cb->owner) : path.begin();
        std::vector<NodeId> holders(owner == path.end() ? path.begin() : owner, path.end());
        holders.push_back(id);
        extend_content(doc, holders, child);
      }
    }
    const tavrin::Point<float> at = doc.node(child).unrounded_layout().location;
    path.push_back(id);
    walk(doc, child, {origin.x + at.x - scroll.x, origin.y + at.y - scroll.y}, absolute, fixed, path);
    path.pop_back();
  }
}

}  // namespace

void place_in_containing_blocks(document::BaseDocument& doc, NodeId root, tavrin::Size<float> viewport) {
  const ContainingBlock initial{std::nullopt, {0.0f, 0.0f}, viewport};
  std::vector<NodeId> path;
  walk(doc, root, doc.node(root).unrounded_layout().location, initial, initial, path);
}

}  // namespace brastel_dom::layout
