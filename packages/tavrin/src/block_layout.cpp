#include "tavrin/block_layout.h"

#include <vector>

#include "tavrin/absolute_layout.h"
#include "tavrin/compute.h"
#include "tavrin/container_box.h"
#include "tavrin/resolve.h"

namespace tavrin {

namespace {

// What the block algorithm knows about the box it lays out.
struct BlockContainer : ContainerBox {
  const Style* style = nullptr;
};

bool prevents_collapsing_through(const Style& style, const BlockContainer& c, const CalcResolver& calc) {
  if (style.display != Display::Block || is_scroll_container(style.overflow.x) ||
      is_scroll_container(style.overflow.y) || style.position == Position::Absolute) {
    return true;
  }
  if (c.padding.top > 0.0f || c.padding.bottom > 0.0f || c.border.top > 0.0f || c.border.bottom > 0.0f) return true;
  const OptFloat height = resolve(style.size.height, std::nullopt, calc);
  const OptFloat min_height = resolve(style.min_size.height, std::nullopt, calc);
  return (height && *height > 0.0f) || (min_height && *min_height > 0.0f);
}

// The width of the content box when the parent did not fix it: the widest child's margin box,
// each child sized in the space this box offers (which makes the result the shrink-to-fit width
// under a definite space, and the min- or max-content width under those constraints).
float intrinsic_content_width(LayoutTree& tree, NodeId node, const BlockContainer& c, const LayoutInput& input) {
  const Rect<float> own_margin = resolve_or_zero(c.style->margin, input.parent_size.width, tree);
  const AvailableSpace available = input.available_space.width.maybe_sub(horizontal_sum(own_margin))
                                       .maybe_min(c.max_size.width)
                                       .maybe_sub(horizontal_sum(c.content_inset));
  const OptFloat inner_height = maybe_sub(c.known.height, vertical_sum(c.content_inset));
  float widest = 0.0f;
  const std::size_t count = tree.child_count(node);
  for (std::size_t i = 0; i < count; ++i) {
    const NodeId child = tree.child_id(node, i);
    const Style& child_style = tree.style(child);
    if (!is_in_flow(child_style)) continue;
    const float margins = horizontal_sum(resolve_or_zero(child_style.margin, std::nullopt, tree));
    const float width = measure_child_axis(tree, child, {std::nullopt, std::nullopt}, {std::nullopt, inner_height},
                                           {available, AvailableSpace::max_content()}, SizingMode::InherentSize,
                                           AbsoluteAxis::Horizontal);
    widest = std::max(widest, width + margins);
  }
  return widest;
}

struct HorizontalMargins {
  float left;
  float right;
};

// CSS 2 §10.3.3: auto margins share the space the box leaves in its containing block; with no
// auto margin the right margin gives way. A legacy alignment (the HTML center and align
// attributes) places boxes without auto margins.
HorizontalMargins resolve_horizontal_margins(const Rect<OptFloat>& margin, float inner_width, float width,
                                             TextAlign legacy) {
  const float free = inner_width - width - margin.left.value_or(0.0f) - margin.right.value_or(0.0f);
  if (!margin.left && !margin.right) {
    const float half = std::max(free, 0.0f) / 2.0f;
    return {half, free - half};
  }
  if (!margin.left) return {std::max(free, 0.0f), *margin.right};
  if (!margin.right) return {*margin.left, free};
  if (free > 0.0f && legacy == TextAlign::LegacyCenter)
    return {*margin.left + free / 2.0f, *margin.right + free / 2.0f};
  if (free > 0.0f && legacy == TextAlign::LegacyRight) return {*margin.left + free, *margin.right};
  return {*margin.left, *margin.right + free};
}

struct FlowResult {
  float content_height = 0.0f;  // from the border-box top to the end of the last child's margin
  Size<float> content_size;
  OptFloat first_baseline;
  CollapsibleMarginSet top_margin_from_children;
  CollapsibleMarginSet bottom_margin_from_children;
  bool all_children_collapse_through = true;
};

struct PendingAbsolute {
  NodeId node;
  std::uint32_t order;
  float static_y;
};

LayoutOutput layout_block_contents(LayoutTree& tree, NodeId node, const BlockContainer& c, const LayoutInput& input) {
  const Style& style = *c.style;
  const bool perform = input.run_mode == RunMode::PerformLayout;
  const bool scroll = is_scroll_container(style.overflow.x) || is_scroll_container(style.overflow.y);
  const bool independent = scroll || style.position == Position::Absolute;
  // Whether the bottom also collapses depends on min-height, which is known after the children.
  Line<bool> collapses_with_children{
      input.vertical_margins_are_collapsible.start && !independent && c.padding.top == 0.0f && c.border.top == 0.0f,
      input.vertical_margins_are_collapsible.end && !independent && c.padding.bottom == 0.0f &&
          c.border.bottom == 0.0f && style.size.height.is_auto()};

  const float outer_width =
      c.known.width
          ? *c.known.width
          : std::max(maybe_clamp(intrinsic_content_width(tree, node, c, input) + horizontal_sum(c.content_inset),
                                 c.min_size.width, c.max_size.width),
                     horizontal_sum(c.padding + c.border));
  const float inner_width = std::max(0.0f, outer_width - horizontal_sum(c.content_inset));
  const OptFloat inner_height = maybe_sub(c.known.height, vertical_sum(c.content_inset));
  const OptSize inner_size{inner_width, inner_height};
  const AvailableSpace child_available_height =
      inner_height ? AvailableSpace::definite(*inner_height)
                   : input.available_space.height.maybe_sub(vertical_sum(c.content_inset));

  FlowResult flow;
  std::vector<PendingAbsolute> absolutes;
  CollapsibleMarginSet active;
  bool at_top = true;  // no child with height or non-collapsing margins met yet
  float y = c.content_inset.top;

  const std::size_t count = tree.child_count(node);
  for (std::size_t i = 0; i < count; ++i) {
    const NodeId child = tree.child_id(node, i);
    const auto order = static_cast<std::uint32_t>(i);
    const Style& child_style = tree.style(child);
    if (child_style.display == Display::None) {
      if (perform) compute_hidden_layout(tree, child, order);
      continue;
    }
    if (child_style.position == Position::Absolute) {
      absolutes.push_back({child, order, y + active.resolve()});
      continue;
    }

    const Rect<OptFloat> margin = resolve(child_style.margin, inner_width, tree);
    const Rect<float> child_padding = resolve_or_zero(child_style.padding, inner_width, tree);
    const Rect<float> child_border = resolve_or_zero(child_style.border, inner_width, tree);
    const Size<float> child_pb = sum_axes(child_padding + child_border);
    const BoxSizes sizes = resolve_box_sizes(child_style, inner_size, child_pb, tree);
    const OptSize child_min = or_else(sizes.min_size, scroll_container_min_size(child_style));
    const float margin_x = margin.left.value_or(0.0f) + margin.right.value_or(0.0f);

    // CSS 2 §10.3.3: a block box fills its containing block; tables and replaced boxes shrink to fit.
    OptFloat width = sizes.size.width;
    if (!width) {
      if (child_style.item_is_table || child_style.item_is_replaced || child_style.item_shrinks_to_fit) {
        width = measure_child_axis(tree, child, {std::nullopt, sizes.size.height}, inner_size,
                                   {AvailableSpace::definite(inner_width), child_available_height},
                                   SizingMode::InherentSize, AbsoluteAxis::Horizontal);
      } else {
        width = inner_width - margin_x;
      }
    }
    width = std::max(maybe_clamp(*width, child_min.width, sizes.max_size.width), child_pb.width);

    LayoutInput child_input;
    child_input.run_mode = perform ? RunMode::PerformLayout : RunMode::ComputeSize;
    child_input.sizing_mode = SizingMode::InherentSize;
    child_input.known_dimensions = {width, std::nullopt};
    child_input.parent_size = inner_size;
    child_input.available_space = {AvailableSpace::definite(inner_width), child_available_height};
    child_input.vertical_margins_are_collapsible = {true, true};
    const LayoutOutput out = tree.compute_child_layout(child, child_input);

    const HorizontalMargins mx = resolve_horizontal_margins(margin, inner_width, out.size.width, style.text_align);
    float child_y;
    if (out.margins_can_collapse_through) {
      // Its top and bottom margins are adjoining: they join whatever margins are being collapsed.
      if (at_top && collapses_with_children.start) {
        flow.top_margin_from_children =
            flow.top_margin_from_children.collapse_with_set(out.top_margin).collapse_with_set(out.bottom_margin);
        child_y = y;
      } else {
        active = active.collapse_with_set(out.top_margin);
        child_y = y + active.resolve();
        active = active.collapse_with_set(out.bottom_margin);
      }
    } else {
      if (at_top && collapses_with_children.start) {
        flow.top_margin_from_children = flow.top_margin_from_children.collapse_with_set(out.top_margin);
        child_y = y;
      } else {
        active = active.collapse_with_set(out.top_margin);
        child_y = y + active.resolve();
      }
      at_top = false;
      flow.all_children_collapse_through = false;
      y = child_y + out.size.height;
      active = out.bottom_margin;
    }

    const Point<float> offset = relative_offset(child_style, {inner_width, inner_height.value_or(0.0f)}, tree);
    const Point<float> location{c.content_inset.left + mx.left + offset.x, child_y + offset.y};
    if (!flow.first_baseline && out.first_baselines.y) flow.first_baseline = location.y + *out.first_baselines.y;
    const Point<float> far = overflow_contribution(child_style, location, out.size, out.content_size);
    flow.content_size = max_each(flow.content_size, {far.x, far.y});
    if (perform) {
      store_child_layout(tree, {child, order, &child_style}, location, out, child_padding, child_border,
                         {mx.left, mx.right, out.top_margin.resolve(), out.bottom_margin.resolve()});
    }
  }

  // The last child's bottom margin stays inside unless it collapses through this box's bottom.
  // CSS 2 writes the rule for a zero min-height; like Chromium, a min-height that the content
  // already reaches changes nothing and lets the margin through.
  if (c.min_size.height && y + c.content_inset.bottom < *c.min_size.height) collapses_with_children.end = false;
  if (collapses_with_children.end) {
    flow.bottom_margin_from_children = active;
  } else {
    y += active.resolve();
  }
  flow.content_height = y;

  const float own_margin_top = resolve_or_zero(style.margin.top, input.parent_size.width, tree);
  const float own_margin_bottom = resolve_or_zero(style.margin.bottom, input.parent_size.width, tree);
  const float pb_height = vertical_sum(c.padding + c.border);
  const float outer_height =
      c.known.height
          ? *c.known.height
          : std::max(maybe_clamp(flow.content_height + c.content_inset.bottom, c.min_size.height, c.max_size.height),
                     pb_height);
  const Size<float> size{outer_width, outer_height};

  if (perform) {
    const AbsoluteContainingBlock cb = c.padding_box(size);
    for (const PendingAbsolute& a : absolutes) {
      const Point<float> far =
          layout_absolute_child(tree, a.node, a.order, cb, StaticPosition{{c.content_inset.left, a.static_y}, {}});
      flow.content_size = max_each(flow.content_size, {far.x, far.y});
    }
  }

  LayoutOutput out =
      container_output(size, flow.content_size, c, flow.first_baseline, style, input.parent_size.width, tree);
  out.top_margin = collapses_with_children.start ? flow.top_margin_from_children.collapse_with_margin(own_margin_top)
                                                 : CollapsibleMarginSet::from_margin(own_margin_top);
  out.bottom_margin = collapses_with_children.end
                          ? flow.bottom_margin_from_children.collapse_with_margin(own_margin_bottom)
                          : CollapsibleMarginSet::from_margin(own_margin_bottom);
  out.margins_can_collapse_through =
      !prevents_collapsing_through(style, c, tree) && flow.all_children_collapse_through && size.height == 0.0f;
  if (out.margins_can_collapse_through) {
    // Every margin met inside is adjoining to both of this box's own margins. The box itself sits
    // where its top border edge would be if it had a bottom border (CSS 2 §8.3.1): below the
    // margins that join its top, but not its own bottom margin.
    const CollapsibleMarginSet top = out.top_margin.collapse_with_set(active);
    out.bottom_margin = top.collapse_with_set(out.bottom_margin);
    out.top_margin = top;
  }
  return out;
}

}  // namespace

LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
  const Style& style = tree.style(node);
  BlockContainer c;
  static_cast<ContainerBox&>(c) = resolve_container_box(style, input, tree);
  c.style = &style;

  // A measurement with both sizes known is settled, unless the first child's top margin could
  // collapse through this box's top and so move this box.
  const bool top_can_collapse = input.vertical_margins_are_collapsible.start && c.padding.top == 0.0f &&
                                c.border.top == 0.0f && !is_scroll_container(style.overflow.x) &&
                                !is_scroll_container(style.overflow.y) && style.position != Position::Absolute;
  if (input.run_mode == RunMode::ComputeSize && c.known.width && c.known.height && !top_can_collapse) {
    return sized_output({*c.known.width, *c.known.height}, style, input.parent_size.width, tree);
  }
  return layout_block_contents(tree, node, c, input);
}

}  // namespace tavrin
