/*
 * Turns a container's style and layout input into resolved sizes, and handles the steps its
 * children have in common at either end of a layout. resolve_container_box fixes the edges, limits
 * and content space that an algorithm starts from, and sort_children splits the children before
 * they are measured. After placement, store_child_layout writes a child's record and returns its
 * overflow corner, and container_output turns the collected corner into the container's result.
 * Nothing is kept between calls: state passes through the returned values and the tree.
 */
#include "tavrin/container_box.h"

#include "tavrin/compute.h"
#include "tavrin/resolve.h"

namespace tavrin {

AbsoluteContainingBlock ContainerBox::padding_box(Size<float> size) const {
  // The scrollbar gutter is what remains of content_inset after padding and border. A width of 100
  // with borders of 1 and 1 and a gutter of 15 leaves 83; edges larger than the box give 0, not a
  // negative size.
  const float gutter_x = content_inset.right - padding.right - border.right;
  const float gutter_y = content_inset.bottom - padding.bottom - border.bottom;
  return {{border.left, border.top},
          {std::max(0.0f, size.width - horizontal_sum(border) - gutter_x),
           std::max(0.0f, size.height - vertical_sum(border) - gutter_y)}};
}

ItemEdges resolve_item_edges(const Style& style, OptFloat basis, const CalcResolver& calc) {
  ItemEdges e;
  e.margin = resolve(style.margin, basis, calc);
  e.margin_used = {e.margin.left.value_or(0.0f), e.margin.right.value_or(0.0f), e.margin.top.value_or(0.0f),
                   e.margin.bottom.value_or(0.0f)};
  e.padding = resolve_or_zero(style.padding, basis, calc);
  e.border = resolve_or_zero(style.border, basis, calc);
  e.pb = sum_axes(e.padding + e.border);
  return e;
}

ContainerBox resolve_container_box(const Style& style, const LayoutInput& input, const CalcResolver& calc) {
  ContainerBox c;
  c.padding = resolve_or_zero(style.padding, input.parent_size.width, calc);
  c.border = resolve_or_zero(style.border, input.parent_size.width, calc);
  const Size<float> scrollbar = scrollbar_gutter(style);
  c.content_inset = c.padding + c.border + Rect<float>{0.0f, scrollbar.width, 0.0f, scrollbar.height};
  const Size<float> pb = c.padding_border();
  c.known = input.known_dimensions;
  // Under any other sizing mode the style's sizes and limits stay absent, so only the caller's
  // dimensions count.
  if (input.sizing_mode == SizingMode::InherentSize) {
    const BoxSizes sizes = resolve_box_sizes(style, input.parent_size, pb, calc);
    c.min_size = or_else(sizes.min_size, scroll_container_min_size(style));
    c.max_size = sizes.max_size;
    // A dimension given by the caller takes precedence over the style's, and only the style's is
    // clamped to the limits.
    c.known = or_else(c.known, maybe_clamp(sizes.size, c.min_size, c.max_size));
  }
  // The padding and border floor comes after the aspect ratio, so that a derived size is covered
  // too.
  c.known = maybe_max(apply_aspect_ratio(c.known, style.aspect_ratio), pb);
  const Size<float> inset = sum_axes(c.content_inset);
  c.inner = maybe_max(maybe_sub(c.known, inset), Size<float>{});
  c.inner_min = maybe_max(maybe_sub(c.min_size, inset), Size<float>{});
  c.inner_max = maybe_max(maybe_sub(c.max_size, inset), Size<float>{});
  const Rect<float> own_margin = resolve_or_zero(style.margin, input.parent_size.width, calc);
  auto space = [&](OptFloat inner, AvailableSpace outer, float margins, OptFloat max, float axis_inset) {
    if (inner) return AvailableSpace::definite(*inner);
    // With 300 outside, margins of 20, a maximum of 250 and an inset of 30, a definite space goes
    // to 280, then 250, then 220.
    const AvailableSpace box = outer.maybe_sub(margins).maybe_min(max);
    return box.is_definite() ? AvailableSpace::definite(std::max(0.0f, box.value_or(0.0f) - axis_inset)) : box;
  };
  c.available = {
      space(c.inner.width, input.available_space.width, horizontal_sum(own_margin), c.max_size.width, inset.width),
      space(c.inner.height, input.available_space.height, vertical_sum(own_margin), c.max_size.height, inset.height)};
  return c;
}

SortedChildren sort_children(LayoutTree& tree, NodeId node, bool perform) {
  SortedChildren out;
  const std::size_t count = tree.child_count(node);
  out.in_flow.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The order is the index among all children, hidden ones included, so sorting does not change
    // it.
    const ChildRef child{tree.child_id(node, i), static_cast<std::uint32_t>(i), nullptr};
    const Style& style = tree.style(child.node);
    if (style.display == Display::None) {
      if (perform) compute_hidden_layout(tree, child.node, child.order);
      continue;
    }
    (style.position == Position::Absolute ? out.absolute : out.in_flow).push_back({child.node, child.order, &style});
  }
  return out;
}

Point<float> store_child_layout(LayoutTree& tree, const ChildRef& child, Point<float> location,
                                const LayoutOutput& output, const Rect<float>& padding, const Rect<float>& border,
                                const Rect<float>& margin) {
  Layout layout;
  layout.order = child.order;
  layout.location = location;
  layout.size = output.size;
  layout.content_size = output.content_size;
  layout.scrollbar_size = scrollbar_gutter(*child.style);
  layout.padding = padding;
  layout.border = border;
  layout.margin = margin;
  tree.set_unrounded_layout(child.node, layout);
  return overflow_contribution(*child.style, location, output.size, output.content_size);
}

LayoutOutput container_output(Size<float> size, Size<float> content_far, const ContainerBox& box,
                              OptFloat first_baseline, const Style& style, OptFloat parent_width,
                              const CalcResolver& calc) {
  LayoutOutput out = sized_output(size, style, parent_width, calc);
  // Scrollable overflow includes the end padding after the content.
  if (content_far.width > 0.0f || content_far.height > 0.0f) {
    out.content_size = {content_far.width + box.padding.right, content_far.height + box.padding.bottom};
  }
  out.first_baselines = {std::nullopt, first_baseline};
  return out;
}

}  // namespace tavrin
