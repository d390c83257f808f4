/*
 * Starts layout at the root, gives layout algorithms their calls for measuring or laying out a
 * child, and snaps finished boxes to whole pixels. Child calls fill a LayoutInput and go through
 * the tree's compute_child_layout, so the tree decides how each node is computed. The root's size
 * is settled first, then its contents are laid out and its unrounded box is stored. Rounding is a
 * separate top-down walk that reads the unrounded boxes and writes the final ones, so it has to
 * run after layout.
 */
#include "tavrin/compute.h"

#include <cmath>

#include "tavrin/resolve.h"

namespace tavrin {

Size<float> measure_child_size(LayoutTree& tree, NodeId child, const OptSize& known_dimensions,
                               const OptSize& parent_size, Size<AvailableSpace> available_space, SizingMode sizing_mode,
                               RequestedAxis axis) {
  // The margin-collapsing flags keep LayoutInput's defaults here; a caller that needs them set
  // while measuring has to build its own input, as block layout does.
  LayoutInput input;
  input.run_mode = RunMode::ComputeSize;
  input.sizing_mode = sizing_mode;
  input.axis = axis;
  input.known_dimensions = known_dimensions;
  input.parent_size = parent_size;
  input.available_space = available_space;
  return tree.compute_child_layout(child, input).size;
}

float measure_child_axis(LayoutTree& tree, NodeId child, const OptSize& known_dimensions, const OptSize& parent_size,
                         Size<AvailableSpace> available_space, SizingMode sizing_mode, AbsoluteAxis axis) {
  // A known size is returned as it stands, without calling the tree, so any clamping has to be
  // done before it is passed in.
  if (const OptFloat known = axis_of(known_dimensions, axis)) return *known;
  const RequestedAxis requested =
      axis == AbsoluteAxis::Horizontal ? RequestedAxis::Horizontal : RequestedAxis::Vertical;
  return axis_of(
      measure_child_size(tree, child, known_dimensions, parent_size, available_space, sizing_mode, requested), axis);
}

LayoutOutput perform_child_layout(LayoutTree& tree, NodeId child, const OptSize& known_dimensions,
                                  const OptSize& parent_size, Size<AvailableSpace> available_space,
                                  SizingMode sizing_mode, Line<bool> vertical_margins_are_collapsible) {
  LayoutInput input;
  input.run_mode = RunMode::PerformLayout;
  input.sizing_mode = sizing_mode;
  input.axis = RequestedAxis::Both;
  input.known_dimensions = known_dimensions;
  input.parent_size = parent_size;
  input.available_space = available_space;
  input.vertical_margins_are_collapsible = vertical_margins_are_collapsible;
  return tree.compute_child_layout(child, input);
}

LayoutOutput sized_output(Size<float> size) { return LayoutOutput::from_outer_size(size); }

// Reports the box's own margins along with its size, so that a parent can still collapse them when
// the contents were not laid out. Top and bottom margins resolve against the parent's width, not
// its height.
LayoutOutput sized_output(Size<float> size, const Style& style, OptFloat parent_width, const CalcResolver& calc) {
  LayoutOutput out = LayoutOutput::from_outer_size(size);
  out.top_margin = CollapsibleMarginSet::from_margin(resolve_or_zero(style.margin.top, parent_width, calc));
  out.bottom_margin = CollapsibleMarginSet::from_margin(resolve_or_zero(style.margin.bottom, parent_width, calc));
  return out;
}

void compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available_space) {
  const Style& style = tree.style(root);
  const OptSize parent_size{available_space.width.into_option(), available_space.height.into_option()};
  const Rect<float> margin = resolve_or_zero(style.margin, parent_size.width, tree);
  const Rect<float> padding = resolve_or_zero(style.padding, parent_size.width, tree);
  const Rect<float> border = resolve_or_zero(style.border, parent_size.width, tree);
  const Size<float> pb = sum_axes(padding + border);
  const BoxSizes sizes = resolve_box_sizes(style, parent_size, pb, tree);

  OptSize known = maybe_clamp(sizes.size, sizes.min_size, sizes.max_size);
  // The root is a block-level box in normal flow: it fills the available width, unless it sizes
  // itself to its content as tables and replaced boxes do.
  if (!known.width && !style.item_is_table && !style.item_is_replaced && !style.item_shrinks_to_fit &&
      available_space.width.is_definite()) {
    // With 800 available and margins of 20 on each side, the root becomes 760 wide before its
    // minimum and maximum apply.
    known.width = maybe_clamp(available_space.width.value_or(0.0f) - horizontal_sum(margin), sizes.min_size.width,
                              sizes.max_size.width);
  }
  // This comes after the clamping, so padding and border win over a maximum size: a width clamped
  // to 10 with 30 of padding and border ends up 30.
  known = maybe_max(known, pb);

  const LayoutOutput output =
      perform_child_layout(tree, root, known, parent_size, available_space, SizingMode::InherentSize);
  Layout layout;
  // No parent algorithm positions the root, so its own left and top margins become its location.
  layout.location = {margin.left, margin.top};
  layout.size = output.size;
  layout.content_size = output.content_size;
  layout.scrollbar_size = scrollbar_gutter(style);
  layout.padding = padding;
  layout.border = border;
  layout.margin = margin;
  tree.set_unrounded_layout(root, layout);
}

// Overwrites the layout of the whole subtree, so that no box from an earlier layout survives below
// a hidden node. The order restarts from zero among each node's children.
void compute_hidden_layout(LayoutTree& tree, NodeId node, std::uint32_t order) {
  tree.set_unrounded_layout(node, Layout::with_order(order));
  const std::size_t count = tree.child_count(node);
  for (std::size_t i = 0; i < count; ++i) {
    compute_hidden_layout(tree, tree.child_id(node, i), static_cast<std::uint32_t>(i));
  }
}

namespace {

float round_px(float v) { return std::round(v); }

// Rounds one axis: `start` is the node's unrounded absolute offset, `edges` its border and padding.
struct AxisRounding {
  float location;
  float size;
  float content;
  float border_start, border_end, padding_start, padding_end;
};

// Rounds absolute edges and takes differences, instead of rounding lengths, so boxes that touch
// still touch afterwards. A box at 10.4 with size 10.2 has edges 10 and 21 and so becomes 11 long;
// a neighbour starting at 20.6 also lands on 21.
AxisRounding round_axis(float parent_abs, float abs, float size, float content, float border_start, float border_end,
                        float padding_start, float padding_end) {
  AxisRounding r{};
  const float start = round_px(abs);
  const float end = round_px(abs + size);
  // Relative to the parent's rounded position, so adding up the final locations from the root down
  // gives exactly this rounded edge.
  r.location = start - round_px(parent_abs);
  r.size = end - start;
  r.content = round_px(abs + content) - start;
  r.border_start = round_px(abs + border_start) - start;
  r.border_end = end - round_px(abs + size - border_end);
  // Measured from the rounded inner border edge, so border and padding together end exactly on the
  // rounded content edge.
  r.padding_start = round_px(abs + border_start + padding_start) - round_px(abs + border_start);
  r.padding_end = round_px(abs + size - border_end) - round_px(abs + size - border_end - padding_end);
  return r;
}

void round_subtree(RoundTree& tree, NodeId node, Point<float> parent_abs) {
  const Layout& unrounded = tree.unrounded_layout(node);
  const Point<float> abs{parent_abs.x + unrounded.location.x, parent_abs.y + unrounded.location.y};
  const AxisRounding x =
      round_axis(parent_abs.x, abs.x, unrounded.size.width, unrounded.content_size.width, unrounded.border.left,
                 unrounded.border.right, unrounded.padding.left, unrounded.padding.right);
  const AxisRounding y =
      round_axis(parent_abs.y, abs.y, unrounded.size.height, unrounded.content_size.height, unrounded.border.top,
                 unrounded.border.bottom, unrounded.padding.top, unrounded.padding.bottom);
  // The copy keeps the fields not assigned below, such as the margin, at their unrounded values.
  // `unrounded` is still read after set_final_layout, so that call must leave the reference valid.
  Layout rounded = unrounded;
  rounded.location = {x.location, y.location};
  rounded.size = {x.size, y.size};
  rounded.content_size = {x.content, y.content};
  rounded.scrollbar_size = {round_px(unrounded.scrollbar_size.width), round_px(unrounded.scrollbar_size.height)};
  rounded.border = {x.border_start, x.border_end, y.border_start, y.border_end};
  rounded.padding = {x.padding_start, x.padding_end, y.padding_start, y.padding_end};
  tree.set_final_layout(node, rounded);
  const Point<float> content{abs.x + unrounded.border.left + unrounded.padding.left,
                             abs.y + unrounded.border.top + unrounded.padding.top};
  // What rounding took from the content box's corner: a corner at 10.4 gives 0.4, and one at 10.6
  // gives -0.4.
  tree.set_content_rounding_offset(node, {content.x - round_px(content.x), content.y - round_px(content.y)});

  const std::size_t count = tree.child_count(node);
  // Children receive the unrounded position, so rounding errors do not build up with depth.
  for (std::size_t i = 0; i < count; ++i) round_subtree(tree, tree.child_id(node, i), abs);
}

}  // namespace

void round_layout(RoundTree& tree, NodeId root) { round_subtree(tree, root, {0.0f, 0.0f}); }

}  // namespace tavrin
