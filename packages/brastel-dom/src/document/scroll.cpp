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

}  // namespace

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
  node->ensure_layout_data().scroll_offset = {x.offset, y.offset};
  const bool changed = x.offset != old.x || y.offset != old.y;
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
