#pragma once

// Resolution of style values against their percentage basis, and the box measures every algorithm
// starts from (padding, border, margins, and the size styles with box-sizing and aspect ratio).

#include "tavrin/geometry.h"
#include "tavrin/style.h"
#include "tavrin/tree.h"

namespace tavrin {

// A length kept within a billion pixels either way, so that sums of lengths stay finite; NaN is 0.
[[nodiscard]] float finite_length(float v);

// Absent when the value is auto, or a percentage or calc() of an indefinite basis.
[[nodiscard]] OptFloat resolve(const LengthPercentage& value, OptFloat basis, const CalcResolver& calc);
[[nodiscard]] OptFloat resolve(const LengthPercentageAuto& value, OptFloat basis, const CalcResolver& calc);
// Percentages of an indefinite basis count as 0; auto counts as 0.
[[nodiscard]] float resolve_or_zero(const LengthPercentage& value, OptFloat basis, const CalcResolver& calc);
[[nodiscard]] float resolve_or_zero(const LengthPercentageAuto& value, OptFloat basis, const CalcResolver& calc);

[[nodiscard]] Rect<float> resolve_or_zero(const Rect<LengthPercentage>& rect, OptFloat basis, const CalcResolver& calc);
[[nodiscard]] Rect<float> resolve_or_zero(const Rect<LengthPercentageAuto>& rect, OptFloat basis,
                                          const CalcResolver& calc);
[[nodiscard]] Rect<OptFloat> resolve(const Rect<LengthPercentageAuto>& rect, OptFloat basis, const CalcResolver& calc);
// Each axis against its own basis.
[[nodiscard]] OptSize resolve(const Size<Dimension>& size, const OptSize& basis, const CalcResolver& calc);
[[nodiscard]] Size<float> resolve_or_zero(const Size<LengthPercentage>& size, const OptSize& basis,
                                          const CalcResolver& calc);

// Fills a missing axis from the other through the aspect ratio (width / height).
[[nodiscard]] OptSize apply_aspect_ratio(const OptSize& size, std::optional<float> ratio);

// The size styles of a box as border-box sizes: resolved against the basis, the aspect ratio
// filling a missing axis of the preferred size, and content-box sizes grown by padding and border.
struct BoxSizes {
  OptSize size;
  OptSize min_size;
  OptSize max_size;
};
[[nodiscard]] BoxSizes resolve_box_sizes(const Style& style, const OptSize& basis, Size<float> padding_border,
                                         const CalcResolver& calc);

// Padding plus border, each side resolved against the parent width (CSS resolves percentages of
// every side against the containing block's width).
[[nodiscard]] Rect<float> padding_border(const Style& style, OptFloat parent_width, const CalcResolver& calc);

// The space the scrollbars take in each axis: a vertical scrollbar takes width, a horizontal one
// takes height.
[[nodiscard]] Size<float> scrollbar_gutter(const Style& style);

// The automatic minimum size of a box in one axis: 0 for scroll containers, absent (content-based)
// otherwise.
[[nodiscard]] OptSize scroll_container_min_size(const Style& style);

// The offset of a relatively positioned box from its place in flow (CSS 2 §9.4.3): left wins over
// right, top over bottom; percentages are of the containing block.
[[nodiscard]] Point<float> relative_offset(const Style& style, Size<float> basis, const CalcResolver& calc);

// A child is laid out with its own sizes unless its display is none.
[[nodiscard]] inline bool is_in_flow(const Style& style) {
  return style.display != Display::None && style.position != Position::Absolute;
}

}  // namespace tavrin
