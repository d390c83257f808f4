/*
 * Sizes and places one absolutely positioned child and stores its layout in the tree. Explicit
 * sizes, opposite insets and the aspect ratio settle what they can, and a width still unknown is
 * measured. The child's own layout runs before placement, since both the static position and
 * place_axis need the final size. Each axis is then placed separately.
 */
#include "tavrin/absolute_layout.h"

#include "tavrin/compute.h"
#include "tavrin/resolve.h"

namespace tavrin {

namespace {

// The position is that of the border box, with margin_start already added.
struct AxisPlacement {
  float margin_start;
  float margin_end;
  float position;
};

// One axis of CSS 2 §10.3.7 / §10.6.4 once the size is known: auto margins take the free space
// when both insets are set; otherwise the set inset, or the static position, places the box.
AxisPlacement place_axis(float cb_offset, float cb_size, float size, OptFloat inset_start, OptFloat inset_end,
                         OptFloat margin_start, OptFloat margin_end, float static_position) {
  AxisPlacement p{margin_start.value_or(0.0f), margin_end.value_or(0.0f), 0.0f};
  if (inset_start && inset_end) {
    // Auto margins count as 0 here. With cb_size 200, insets of 10 and size 100, free is 80 and
    // two auto margins get 40 each.
    const float free = cb_size - *inset_start - *inset_end - size - p.margin_start - p.margin_end;
    if (!margin_start && !margin_end) {
      if (free >= 0.0f) {
        p.margin_start = free / 2.0f;
        p.margin_end = free / 2.0f;
      } else {
        // The box is too large, so the start margin stays 0 and the box keeps to its start inset,
        // sticking out at the end.
        p.margin_end = free;
      }
    } else if (!margin_start) {
      p.margin_start = free;
    } else if (!margin_end) {
      p.margin_end = free;
    }
  }
  // The start inset is tested first, so it wins when both are set and the end inset no longer
  // moves the box.
  if (inset_start) {
    p.position = cb_offset + *inset_start + p.margin_start;
  } else if (inset_end) {
    p.position = cb_offset + cb_size - *inset_end - size - p.margin_end;
  } else {
    p.position = static_position + p.margin_start;
  }
  return p;
}

}  // namespace

Point<float> overflow_contribution(const Style& style, Point<float> location, Size<float> size,
                                   Size<float> content_size) {
  const float w = style.overflow.x == Overflow::Visible ? std::max(size.width, content_size.width) : size.width;
  const float h = style.overflow.y == Overflow::Visible ? std::max(size.height, content_size.height) : size.height;
  // A wholly empty box adds no overflow, however far out it lies.
  if (size.width == 0.0f && size.height == 0.0f && w == 0.0f && h == 0.0f) return {0.0f, 0.0f};
  return {location.x + w, location.y + h};
}

Point<float> layout_absolute_child(LayoutTree& tree, NodeId child, std::uint32_t order,
                                   const AbsoluteContainingBlock& cb, const StaticPosition& static_position) {
  const Style& style = tree.style(child);
  const OptSize cb_size{cb.size.width, cb.size.height};
  // Percentages on all four sides resolve against the width, as CSS requires. Margins stay
  // optional so that place_axis can tell auto from 0.
  const Rect<OptFloat> margin = resolve(style.margin, cb.size.width, tree);
  const Rect<float> padding = resolve_or_zero(style.padding, cb.size.width, tree);
  const Rect<float> border = resolve_or_zero(style.border, cb.size.width, tree);
  const Size<float> pb = sum_axes(padding + border);
  const BoxSizes sizes = resolve_box_sizes(style, cb_size, pb, tree);
  const OptSize min_size = or_else(sizes.min_size, scroll_container_min_size(style));
  const Rect<OptFloat> inset{
      resolve(style.inset.left, cb.size.width, tree), resolve(style.inset.right, cb.size.width, tree),
      resolve(style.inset.top, cb.size.height, tree), resolve(style.inset.bottom, cb.size.height, tree)};
  const float margin_x = margin.left.value_or(0.0f) + margin.right.value_or(0.0f);
  const float margin_y = margin.top.value_or(0.0f) + margin.bottom.value_or(0.0f);

  OptSize known = sizes.size;
  // Opposite insets stretch an auto width: 300 wide with insets 20 and 30 and margins totalling 10
  // gives 240.
  if (!known.width && inset.left && inset.right) {
    known.width = cb.size.width - *inset.left - *inset.right - margin_x;
  }
  if (!known.height && inset.top && inset.bottom) {
    known.height = cb.size.height - *inset.top - *inset.bottom - margin_y;
  }
  // This follows the insets so that a stretched width can also give the height.
  known = apply_aspect_ratio(known, style.aspect_ratio);
  // The floor of padding plus border comes last, so it wins over the maximum size and catches a
  // negative stretched size.
  known = maybe_max(maybe_clamp(known, min_size, sizes.max_size), pb);

  // Shrink-to-fit in the space the insets leave.
  const Size<AvailableSpace> available{
      AvailableSpace::definite(cb.size.width - inset.left.value_or(0.0f) - inset.right.value_or(0.0f)),
      AvailableSpace::definite(cb.size.height - inset.top.value_or(0.0f) - inset.bottom.value_or(0.0f))};
  // Only the width is measured; a height that is still unknown is left to perform_child_layout.
  if (!known.width) {
    const float measured =
        measure_child_axis(tree, child, known, cb_size, available, SizingMode::InherentSize, AbsoluteAxis::Horizontal);
    known.width = std::max(maybe_clamp(measured, min_size.width, sizes.max_size.width), pb.width);
    // Here the height is unknown too (a known height would have given the width through the ratio).
    if (style.aspect_ratio && *style.aspect_ratio > 0.0f) {
      // The ratio is width over height: a width of 160 at ratio 2 gives 80 before the limits
      // apply.
      known.height =
          std::max(maybe_clamp(*known.width / *style.aspect_ratio, min_size.height, sizes.max_size.height), pb.height);
    }
  }

  const LayoutOutput output = perform_child_layout(tree, child, known, cb_size, available, SizingMode::InherentSize);
  const Size<float> size = output.size;
  // The margin box is what gets aligned, hence margin_x in the free space; place_axis adds the
  // start margin afterwards.
  const float static_x = static_position.start.x +
                         align_offset(static_position.align_x, static_position.area.width - size.width - margin_x);
  const float static_y = static_position.start.y +
                         align_offset(static_position.align_y, static_position.area.height - size.height - margin_y);
  const AxisPlacement x =
      place_axis(cb.offset.x, cb.size.width, size.width, inset.left, inset.right, margin.left, margin.right, static_x);
  const AxisPlacement y = place_axis(cb.offset.y, cb.size.height, size.height, inset.top, inset.bottom, margin.top,
                                     margin.bottom, static_y);
  Layout layout;
  layout.order = order;
  layout.location = {x.position, y.position};
  layout.size = size;
  layout.content_size = output.content_size;
  layout.scrollbar_size = scrollbar_gutter(style);
  layout.padding = padding;
  layout.border = border;
  // The margins stored are the used ones, with auto already replaced by its share of the free
  // space.
  layout.margin = {x.margin_start, x.margin_end, y.margin_start, y.margin_end};
  tree.set_unrounded_layout(child, layout);
  return overflow_contribution(style, layout.location, size, output.content_size);
}

}  // namespace tavrin
