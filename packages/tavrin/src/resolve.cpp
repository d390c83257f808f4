/*
 * Turns style values into finite pixel numbers that layout can add and compare. Each length,
 * percentage or calc() goes through the single-value resolve overloads, which clamp the result and
 * return nothing when the basis they need is missing. The resolve_or_zero family builds on them
 * for callers that must have a number, and the rectangle and size overloads apply either form side
 * by side or axis by axis. resolve_box_sizes and padding_border combine these into border-box
 * measures. No state is kept between calls.
 */
#include "tavrin/resolve.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

constexpr float max_length = 1e9f;
float finite_or_zero(float v) { return finite_length(v); }

}  // namespace

// NaN is tested first because clamp's comparisons are all false for it and would let it through;
// infinities become plus or minus 1e9.
float finite_length(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -max_length, max_length); }

OptFloat resolve(const LengthPercentage& value, OptFloat basis, const CalcResolver& calc) {
  switch (value.kind()) {
    case LengthPercentage::Kind::Length:
      return finite_or_zero(value.value());
    case LengthPercentage::Kind::Percent:
      // Absent rather than 0, so a caller can tell an unknown size from a zero one. With a basis
      // of 200, 0.5 gives 100.
      if (!basis) return std::nullopt;
      return finite_or_zero(*basis * value.value());
    case LengthPercentage::Kind::Calc:
      if (!basis) return std::nullopt;
      return finite_or_zero(calc.resolve_calc_value(value.calc_ref(), *basis));
  }
  return std::nullopt;
}

OptFloat resolve(const LengthPercentageAuto& value, OptFloat basis, const CalcResolver& calc) {
  switch (value.kind()) {
    case LengthPercentageAuto::Kind::Length:
      return finite_or_zero(value.value());
    case LengthPercentageAuto::Kind::Percent:
      if (!basis) return std::nullopt;
      return finite_or_zero(*basis * value.value());
    case LengthPercentageAuto::Kind::Calc:
      // The expression is opaque here, so even a calc() made only of lengths is absent without a
      // basis.
      if (!basis) return std::nullopt;
      return finite_or_zero(calc.resolve_calc_value(value.calc_ref(), *basis));
    case LengthPercentageAuto::Kind::Auto:
      return std::nullopt;
  }
  return std::nullopt;
}

// A calc() of an indefinite basis is evaluated with its percentages as 0, so that its lengths still
// count (calc(10px + 5%) of an indefinite width is 10px).
float resolve_or_zero(const LengthPercentage& value, OptFloat basis, const CalcResolver& calc) {
  if (value.kind() == LengthPercentage::Kind::Calc && !basis) {
    return finite_or_zero(calc.resolve_calc_value(value.calc_ref(), 0.0f));
  }
  return resolve(value, basis, calc).value_or(0.0f);
}

// Auto comes back absent from resolve and so counts as 0; code that must tell auto from 0 needs
// the optional form.
float resolve_or_zero(const LengthPercentageAuto& value, OptFloat basis, const CalcResolver& calc) {
  if (value.kind() == LengthPercentageAuto::Kind::Calc && !basis) {
    return finite_or_zero(calc.resolve_calc_value(value.calc_ref(), 0.0f));
  }
  return resolve(value, basis, calc).value_or(0.0f);
}

// One basis serves all four sides, so top and bottom percentages follow whatever the caller passes
// for left and right.
Rect<float> resolve_or_zero(const Rect<LengthPercentage>& r, OptFloat basis, const CalcResolver& calc) {
  return {resolve_or_zero(r.left, basis, calc), resolve_or_zero(r.right, basis, calc),
          resolve_or_zero(r.top, basis, calc), resolve_or_zero(r.bottom, basis, calc)};
}

Rect<float> resolve_or_zero(const Rect<LengthPercentageAuto>& r, OptFloat basis, const CalcResolver& calc) {
  return {resolve_or_zero(r.left, basis, calc), resolve_or_zero(r.right, basis, calc),
          resolve_or_zero(r.top, basis, calc), resolve_or_zero(r.bottom, basis, calc)};
}

Rect<OptFloat> resolve(const Rect<LengthPercentageAuto>& r, OptFloat basis, const CalcResolver& calc) {
  return {resolve(r.left, basis, calc), resolve(r.right, basis, calc), resolve(r.top, basis, calc),
          resolve(r.bottom, basis, calc)};
}

OptSize resolve(const Size<Dimension>& size, const OptSize& basis, const CalcResolver& calc) {
  return {resolve(size.width, basis.width, calc), resolve(size.height, basis.height, calc)};
}

Size<float> resolve_or_zero(const Size<LengthPercentage>& size, const OptSize& basis, const CalcResolver& calc) {
  return {resolve_or_zero(size.width, basis.width, calc), resolve_or_zero(size.height, basis.height, calc)};
}

OptSize apply_aspect_ratio(const OptSize& size, std::optional<float> ratio) {
  // A zero, negative, NaN or infinite ratio is ignored, which also keeps the division below from
  // dividing by zero.
  if (!ratio || *ratio <= 0.0f || !std::isfinite(*ratio)) return size;
  // With a ratio of 2, a width of 200 gives a height of 100; a size with both axes set, or
  // neither, stays as it is.
  if (size.width && !size.height) return {size.width, finite_or_zero(*size.width / *ratio)};
  if (size.height && !size.width) return {finite_or_zero(*size.height * *ratio), size.height};
  return size;
}

BoxSizes resolve_box_sizes(const Style& style, const OptSize& basis, Size<float> pb, const CalcResolver& calc) {
  const Size<float> adjustment = style.box_sizing == BoxSizing::ContentBox ? pb : Size<float>{};
  BoxSizes out;
  // The ratio is applied before padding and border are added, so for a content box it relates the
  // content sizes: width 200, ratio 2 and 20 of padding and border per axis give 220 by 120, not
  // 220 by 110.
  out.size = maybe_add(apply_aspect_ratio(resolve(style.size, basis, calc), style.aspect_ratio), adjustment);
  // The ratio also carries a minimum or maximum set on one axis over to the other.
  out.min_size = maybe_add(apply_aspect_ratio(resolve(style.min_size, basis, calc), style.aspect_ratio), adjustment);
  out.max_size = maybe_add(apply_aspect_ratio(resolve(style.max_size, basis, calc), style.aspect_ratio), adjustment);
  return out;
}

Rect<float> padding_border(const Style& style, OptFloat parent_width, const CalcResolver& calc) {
  return resolve_or_zero(style.padding, parent_width, calc) + resolve_or_zero(style.border, parent_width, calc);
}

// Only overflow scroll reserves room; hidden is a scroll container too but takes none.
Size<float> scrollbar_gutter(const Style& style) {
  return {style.overflow.y == Overflow::Scroll ? style.scrollbar_width : 0.0f,
          style.overflow.x == Overflow::Scroll ? style.scrollbar_width : 0.0f};
}

Point<float> relative_offset(const Style& style, Size<float> basis, const CalcResolver& calc) {
  const OptFloat left = resolve(style.inset.left, basis.width, calc);
  const OptFloat right = resolve(style.inset.right, basis.width, calc);
  const OptFloat top = resolve(style.inset.top, basis.height, calc);
  const OptFloat bottom = resolve(style.inset.bottom, basis.height, calc);
  // Presence decides, not value: a left of 0 still beats right. A right of 10 alone moves the box
  // by -10, and two auto sides leave it in place.
  return {left ? *left : (right ? -*right : 0.0f), top ? *top : (bottom ? -*bottom : 0.0f)};
}

OptSize scroll_container_min_size(const Style& style) {
  return {is_scroll_container(style.overflow.x) ? OptFloat{0.0f} : std::nullopt,
          is_scroll_container(style.overflow.y) ? OptFloat{0.0f} : std::nullopt};
}

}  // namespace tavrin
