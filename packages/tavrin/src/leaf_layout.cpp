#include "tavrin/leaf_layout.h"

#include <algorithm>

#include "tavrin/compute.h"
#include "tavrin/resolve.h"

namespace tavrin {

namespace {

// A box with nothing at its block edges lets the margins of its neighbours collapse through it
// when it also ends up without height.
bool can_collapse_through(const Style& style, const Rect<float>& pb) {
  return style.display == Display::Block && !is_scroll_container(style.overflow.x) &&
         !is_scroll_container(style.overflow.y) && style.position != Position::Absolute && pb.top <= 0.0f &&
         pb.bottom <= 0.0f;
}

Size<float> content_extent(Size<float> measured) {
  return {std::max(0.0f, finite_length(measured.width)), std::max(0.0f, finite_length(measured.height))};
}

}  // namespace

LayoutOutput compute_leaf_layout(const LayoutInput& input, const Style& style, const CalcResolver& calc,
                                 MeasureFunction measure) {
  const OptSize& parent_size = input.parent_size;
  const Rect<float> margin = resolve_or_zero(style.margin, parent_size.width, calc);
  const Rect<float> pb_rect = padding_border(style, parent_size.width, calc);
  const Rect<float> padding = resolve_or_zero(style.padding, parent_size.width, calc);
  const Size<float> pb = sum_axes(pb_rect);
  const Size<float> scrollbar = scrollbar_gutter(style);
  const Size<float> content_inset = pb + scrollbar;

  OptSize node_size = input.known_dimensions;
  OptSize min_size;
  OptSize max_size;
  if (input.sizing_mode == SizingMode::InherentSize) {
    const BoxSizes sizes = resolve_box_sizes(style, parent_size, pb, calc);
    min_size = or_else(sizes.min_size, scroll_container_min_size(style));
    max_size = sizes.max_size;
    node_size = or_else(node_size, maybe_clamp(sizes.size, min_size, max_size));
  }
  node_size = apply_aspect_ratio(node_size, style.aspect_ratio);

  if (input.run_mode == RunMode::ComputeSize && node_size.width && node_size.height) {
    return sized_output(max_each(Size<float>{maybe_clamp(*node_size.width, min_size.width, max_size.width),
                                             maybe_clamp(*node_size.height, min_size.height, max_size.height)},
                                 pb),
                        style, parent_size.width, calc);
  }

  // The content box's room: the known size, or what is available less margins and the box's own
  // padding and border, never more than the maximum size allows.
  const OptSize known_content = maybe_max(maybe_sub(node_size, content_inset), Size<float>{});
  auto content_space = [&](const AvailableSpace& available, OptFloat known, float margins, OptFloat max, float inset) {
    if (known) return AvailableSpace::definite(*known);
    const AvailableSpace outer = available.maybe_sub(margins).maybe_min(max);
    return outer.is_definite() ? AvailableSpace::definite(std::max(0.0f, outer.value_or(0.0f) - inset)) : outer;
  };
  const Size<AvailableSpace> available{content_space(input.available_space.width, known_content.width,
                                                     horizontal_sum(margin), max_size.width, content_inset.width),
                                       content_space(input.available_space.height, known_content.height,
                                                     vertical_sum(margin), max_size.height, content_inset.height)};

  // What a measure function reports is outside input: a NaN, infinite or negative size is kept to
  // a finite content box.
  const Size<float> measured = (known_content.width && known_content.height)
                                   ? Size<float>{*known_content.width, *known_content.height}
                                   : content_extent(measure(known_content, available));
  Size<float> size = value_or(node_size, measured + content_inset);
  if (!node_size.width && !node_size.height) {
    // The ratio gives the height, which content taller than that still overrides.
    const OptFloat from_ratio = apply_aspect_ratio({size.width, std::nullopt}, style.aspect_ratio).height;
    if (from_ratio) size.height = std::max(size.height, *from_ratio);
  }
  size = maybe_clamp(size, min_size, max_size);
  size = max_each(size, content_inset);

  LayoutOutput out;
  out.size = size;
  out.content_size = {measured.width + horizontal_sum(padding), measured.height + vertical_sum(padding)};
  out.top_margin = CollapsibleMarginSet::from_margin(margin.top);
  out.bottom_margin = CollapsibleMarginSet::from_margin(margin.bottom);
  out.margins_can_collapse_through =
      can_collapse_through(style, pb_rect) && size.height == 0.0f && measured.height == 0.0f;
  return out;
}

}  // namespace tavrin
