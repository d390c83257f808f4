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

// A containing block: its padding box in document coordinates, and the box it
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

// The box `id` is laid out in: the nearest layout ancestor that holds it among its layout children
// (an inline element between an inline root and its atomic boxes is no box).
std::optional<NodeId> box_parent(const document::BaseDocument& doc, NodeId id) {
  for (std::optional<NodeId> at = doc.node(id).layout_parent; at; at = doc.node(*at).layout_parent) {
    const auto children = doc.node(*at).layout_children.borrow();
    if (children->has_value() && std::find((*children)->begin(), (*children)->end(), id) != (*children)->end()) {
      return at;
    }
  }
  return std::nullopt;
}

tavrin::Point<float> scroll_of(const node::Node& node) {
  return {static_cast<float>(node.scroll_offset().x), static_cast<float>(node.scroll_offset().y)};
}

void place_in_containing_block(document::BaseDocument& doc, NodeId id, tavrin::Size<float> viewport) {
  const cressa::ComputedStyle style = doc.node(id).primary_styles();
  if (!style) return;
  const bool fixed = style->position() == Keyword::Fixed;
  // The boxes from its parent up to the root, with their border boxes in document coordinates.
  std::vector<NodeId> chain;
  for (std::optional<NodeId> at = box_parent(doc, id); at; at = box_parent(doc, *at)) {
    if (doc.node(*at).layout_style().display == tavrin::Display::None) return;
    chain.push_back(*at);
  }
  if (chain.empty()) return;
  std::vector<tavrin::Point<float>> origins(chain.size());
  origins.back() = doc.node(chain.back()).unrounded_layout().location;
  for (std::size_t k = chain.size() - 1; k-- > 0;) {
    const tavrin::Point<float> at = doc.node(chain[k]).unrounded_layout().location;
    const tavrin::Point<float> scroll = scroll_of(doc.node(chain[k + 1]));
    origins[k] = {origins[k + 1].x + at.x - scroll.x, origins[k + 1].y + at.y - scroll.y};
  }
  // The nearest positioned (for a fixed box: transformed) box holding it, else the viewport.
  std::size_t owner = chain.size() - 1;
  ContainingBlock cb{std::nullopt, {0.0f, 0.0f}, viewport};
  for (std::size_t k = 0; k < chain.size(); ++k) {
    const cressa::ComputedStyle s = doc.node(chain[k]).primary_styles();
    if (s && (has_transform(*s) || (!fixed && s->position() != Keyword::Static))) {
      owner = k;
      cb = padding_box(chain[k], origins[k], doc.node(chain[k]).unrounded_layout());
      break;
    }
  }
  if (cb.owner == chain.front()) return;
  place(doc, id, doc.node(chain.front()).unrounded_layout(), origins.front(), scroll_of(doc.node(chain.front())), cb);
  std::vector<NodeId> holders(chain.rend() - 1 - owner, chain.rend());
  extend_content(doc, holders, id);
}

}  // namespace

void place_in_containing_blocks(document::BaseDocument& doc, tavrin::Size<float> viewport) {
  // Outer boxes first: laying one out again places the positioned boxes inside it anew.
  const std::vector<NodeId> boxes = doc.positioned_boxes;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    if (doc.nodes->get(*it) != nullptr) place_in_containing_block(doc, *it, viewport);
  }
}

}  // namespace brastel_dom::layout
