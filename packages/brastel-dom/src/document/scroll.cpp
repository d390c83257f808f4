// Scrolling of nodes: a delta moves a node's scroll offset towards 0; what the node cannot take
// passes to its DOM parent and finally to the viewport, and every node that moved reports a scroll
// event.
#include <algorithm>
#include <cmath>

#include "brastel_dom/document/document.h"
#include "brastel_dom/util/atoms.h"

namespace brastel_dom::document {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;

// The most a node can scroll on one axis: its content beyond its box, plus the border at the far
// side; never below 0.
double scroll_extent(float content, float scrollbar, float size, float far_border) {
  return std::max(0.0, static_cast<double>(content + std::min(scrollbar, size) - size + far_border));
}

struct Axis {
  double offset;
  double rest;
};

// One axis of a scroll: the new offset and the part of the delta the node could not take.
Axis scroll_axis(double old_offset, double delta, double extent) {
  const double next = old_offset - delta;
  if (next < 0.0) return {0.0, -next};
  if (next > extent) return {extent, extent - next};
  return {next, 0.0};
}

std::int32_t truncate(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The scroll offset of one axis that shows the box from `start` to `end` (in the container's
// scrolled content, its scrollport's start at 0 when the offset is 0) in a scrollport `visible`
// long, placed by the alignment. "Nearest" follows CSSOM View: a box already in view, or covering
// the whole view, stays; otherwise the edge that is out comes in, the start first when the box is
// smaller than the view.
double aligned_offset(double offset, double start, double end, double visible,
                      BaseDocument::ScrollAlignment alignment) {
  using Alignment = BaseDocument::ScrollAlignment;
  switch (alignment) {
    case Alignment::Start: return start;
    case Alignment::End: return end - visible;
    case Alignment::Center: return (start + end - visible) / 2.0;
    case Alignment::Nearest: break;
  }
  const double length = end - start;
  const bool start_out = start < offset;
  const bool end_out = end > offset + visible;
  if (start_out == end_out) return offset;
  if ((start_out && length < visible) || (end_out && length > visible)) return start;
  if ((start_out && length > visible) || (end_out && length < visible)) return end - visible;
  return offset;
}

// One axis of a scroll container, the target from `start` to `end` in its border-box coordinates
// (unscrolled): the offset that shows the target as the alignment asks, within what it can scroll.
double axis_offset(double offset, double start, double end, float size, float content, float scrollbar,
                   float border_start, float border_end, BaseDocument::ScrollAlignment alignment) {
  const double visible = std::max(static_cast<double>(size - border_start - border_end - scrollbar), 0.0);
  const double extent = scroll_extent(content, scrollbar, size, border_end);
  return std::clamp(aligned_offset(offset, start - border_start, end - border_start, visible, alignment), 0.0, extent);
}

// Whether a box scrolls on an axis of this overflow: every overflow but visible and clip makes a
// scroll container, hidden included (it scrolls, though not by the user).
bool is_scroll_axis(Keyword overflow) { return overflow != Keyword::Visible && overflow != Keyword::Clip; }

}  // namespace

void BaseDocument::scroll_into_view_after_layout(NodeId id, ScrollAlignment inline_alignment,
                                                 ScrollAlignment block_alignment) {
  const Node* node = nodes->get(id);
  if (node == nullptr) return;
  pending_scroll_into_view = PendingScrollIntoView{node->ref(), inline_alignment, block_alignment};
}

bool BaseDocument::apply_pending_scroll_into_view() {
  if (!pending_scroll_into_view) return false;
  const PendingScrollIntoView request = *std::exchange(pending_scroll_into_view, std::nullopt);
  const Node* target = nodes->get(request.node.id);
  if (target == nullptr || target->generation != request.node.generation || !target->is_in_document()) return false;
  // The target's border box, in the border-box coordinates of `box` as shown (its own scroll
  // taken off), from the target outwards through its layout ancestors.
  const layout::Layout& own = target->final_layout();
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = own.size.width;
  double y1 = own.size.height;
  bool changed = false;
  for (const Node* box = target; box->layout_parent;) {
    Node* container = nodes->get(*box->layout_parent);
    if (container == nullptr) break;
    const layout::Layout& placed = box->final_layout();
    x0 += placed.location.x;
    x1 += placed.location.x;
    y0 += placed.location.y;
    y1 += placed.location.y;
    const cressa::ComputedStyle style = container->primary_styles();
    node::ScrollOffset offset = container->scroll_offset();
    if (style && container->cressa_element_data.has_data()) {
      const layout::Layout& frame = container->final_layout();
      if (is_scroll_axis(style->keyword(PropertyId::OverflowX))) {
        offset.x = axis_offset(offset.x, x0, x1, frame.size.width, frame.content_size.width, frame.scrollbar_size.width,
                               frame.border.left, frame.border.right, request.inline_alignment);
      }
      if (is_scroll_axis(style->keyword(PropertyId::OverflowY))) {
        offset.y = axis_offset(offset.y, y0, y1, frame.size.height, frame.content_size.height, frame.scrollbar_size.height,
                               frame.border.top, frame.border.bottom, request.block_alignment);
      }
      changed = set_scroll_offset(*container, offset) || changed;
    }
    x0 -= offset.x;
    x1 -= offset.x;
    y0 -= offset.y;
    y1 -= offset.y;
    box = container;
  }
  return changed;
}

bool BaseDocument::scroll_node_by_has_changed(NodeId id, double dx, double dy, const ScrollEventSink& sink) {
  Node* node = nodes->get(id);
  if (node == nullptr) return false;
  if (node::ElementData* element = node->data.downcast_element()) {
    if (auto* sub = element->special_as<node::special::SubDocument>(); sub && sub->document) {
      DocGuardMut child = sub->document->inner_mut();
      if (child->hover_node_id) return child->scroll_node_by_has_changed(*child->hover_node_id, dx, dy, sink);
      return child->scroll_viewport_by_has_changed(dx, dy);
    }
  }
  bool scroll_x = false;
  bool scroll_y = false;
  if (const cressa::ComputedStyle style = node->primary_styles(); style && node->cressa_element_data.has_data()) {
    const auto scrolls = [](Keyword k) { return k == Keyword::Scroll || k == Keyword::Auto; };
    scroll_x = scrolls(style->keyword(PropertyId::OverflowX));
    const Keyword overflow_y = style->keyword(PropertyId::OverflowY);
    scroll_y = scrolls(overflow_y);
    // The root and body scroll vertically even when visible.
    if (overflow_y == Keyword::Visible && (node->element_named(atoms::html) || node->element_named(atoms::body))) {
      scroll_y = true;
    }
  }
  const layout::Layout& box = node->final_layout();
  const node::ScrollOffset old = node->scroll_offset();
  Axis x{old.x, dx};
  Axis y{old.y, dy};
  const double extent_x = scroll_extent(box.content_size.width, box.scrollbar_size.width, box.size.width, box.border.right);
  const double extent_y =
      scroll_extent(box.content_size.height, box.scrollbar_size.height, box.size.height, box.border.bottom);
  if (scroll_x) x = scroll_axis(old.x, dx, extent_x);
  if (scroll_y) y = scroll_axis(old.y, dy, extent_y);
  const bool changed = set_scroll_offset(*node, {x.offset, y.offset});
  if (changed) {
    brastel_traits::events::BrastelScrollEvent event;
    event.scroll_top = y.offset;
    event.scroll_left = x.offset;
    event.scroll_width = truncate(extent_x);
    event.scroll_height = truncate(extent_y);
    event.client_width = truncate(box.size.width);
    event.client_height = truncate(box.size.height);
    sink(brastel_traits::events::DomEvent(id, brastel_traits::events::DomEventData::scroll(event)));
  }
  if (x.rest == 0.0 && y.rest == 0.0) return changed;
  if (node->parent) return scroll_node_by_has_changed(*node->parent, x.rest, y.rest, sink) || changed;
  return scroll_viewport_by_has_changed(x.rest, y.rest) || changed;
}

bool BaseDocument::set_scroll_offset(Node& node, node::ScrollOffset offset) {
  node::ScrollOffset& current = node.ensure_layout_data().scroll_offset;
  if (current.x == offset.x && current.y == offset.y) return false;
  current = offset;
  ++scroll_generation;
  return true;
}

bool BaseDocument::scroll_by(std::optional<NodeId> id, double dx, double dy, const ScrollEventSink& sink) {
  if (id) return scroll_node_by_has_changed(*id, dx, dy, sink);
  return scroll_viewport_by_has_changed(dx, dy);
}

bool BaseDocument::ensure_text_input_caret_visible(NodeId id) {
  Node* node = nodes->get(id);
  if (node == nullptr) return false;
  node::ElementData* element = node->data.downcast_element();
  auto* input = element ? element->special_as<node::special::TextInput>() : nullptr;
  if (input == nullptr) return false;
  const text::PlainEditor& editor = input->data->editor;
  const pelvar::Layout* layout = editor.try_layout();
  if (layout == nullptr) return false;
  const std::optional<pelvar::Rect> caret = editor.cursor_geometry(1.5f);
  if (!caret) return false;
  const float scale = std::max(editor.scale(), 1.1920929e-7f);
  const layout::Layout& box = node->final_layout();
  // Keep the caret `margin` inside the visible part of one axis of the content box.
  const auto follow = [](double view, float c0, float c1, float visible, float margin, float content) {
    double target = view;
    if (c0 < view + margin) target = std::max(static_cast<double>(c0 - margin), 0.0);
    else if (c1 > view + visible - margin) target = static_cast<double>(c1 - visible + margin);
    return std::clamp(target, 0.0, std::max(static_cast<double>(content - visible), 0.0));
  };
  const float width = std::max(
      box.size.width - box.padding.left - box.padding.right - box.border.left - box.border.right, 0.0f);
  const node::ScrollOffset old = node->scroll_offset();
  node::ScrollOffset next = old;
  next.x = follow(old.x, caret->x0 / scale, caret->x1 / scale, width, std::min(width, 8.0f), layout->width() / scale);
  if (input->data->is_multiline) {
    const float height = std::max(
        box.size.height - box.padding.top - box.padding.bottom - box.border.top - box.border.bottom, 0.0f);
    next.y = follow(old.y, caret->y0 / scale, caret->y1 / scale, height, std::min(height, 4.0f), layout->height() / scale);
  } else {
    next.y = 0.0;
  }
  node->ensure_layout_data().scroll_offset = next;
  return next.x != old.x || next.y != old.y;
}

}  // namespace brastel_dom::document
