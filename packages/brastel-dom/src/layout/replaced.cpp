#include "brastel_dom/layout/replaced.h"

#include <algorithm>
#include <cmath>

#include "tavrin/resolve.h"

namespace brastel_dom::layout::replaced {

namespace {

using tavrin::AvailableSpace;
using tavrin::OptFloat;
using tavrin::OptSize;

enum class Fit { Fitting, TooSmall, TooLarge };

// The upper limit of one axis: the definite available size, lowered to the maximum; else the
// maximum. Raised to the minimum, then made a content size.
OptFloat upper_limit(const AvailableSpace& available, OptFloat max, OptFloat min, float adjust) {
  OptFloat limit;
  if (available.is_definite())
    limit = tavrin::maybe_min(available.value_or(0.0f), max);
  else
    limit = max;
  if (!limit) return std::nullopt;
  return tavrin::maybe_max(*limit, min) - adjust;
}

Fit fit_of(float v, OptFloat min, OptFloat limit) {
  if (v < min.value_or(0.0f)) return Fit::TooSmall;
  if (limit && v > *limit) return Fit::TooLarge;
  return Fit::Fitting;
}

float non_negative(float v) { return std::isnan(v) ? 0.0f : std::max(v, 0.0f); }

}  // namespace

tavrin::Size<float> replaced_measure_function(const OptSize& known, const OptSize& parent_size,
                                              const tavrin::Size<AvailableSpace>& available,
                                              const ReplacedContext& context, const tavrin::Style& style,
                                              bool /*debug*/, const tavrin::CalcResolver& calc) {
  // 1. Padding, border and the box-sizing adjustment.
  const tavrin::Rect<float> pb_rect = tavrin::resolve_or_zero(style.padding, parent_size.width, calc) +
                                      tavrin::resolve_or_zero(style.border, parent_size.width, calc);
  const float pb_w = tavrin::horizontal_sum(pb_rect);
  const float pb_h = tavrin::vertical_sum(pb_rect);
  const bool border_box = style.box_sizing == tavrin::BoxSizing::BorderBox;
  const float adj_w = border_box ? pb_w : 0.0f;
  const float adj_h = border_box ? pb_h : 0.0f;

  if (context.default_size) {
    // No ratio to keep: each axis is its known or style size, else the default, within its limits.
    const OptFloat min_w = tavrin::resolve(style.min_size.width, parent_size.width, calc);
    const OptFloat min_h = tavrin::resolve(style.min_size.height, parent_size.height, calc);
    const auto axis = [&](OptFloat known_axis, const tavrin::Dimension& size, OptFloat basis, OptFloat min,
                          const tavrin::Dimension& max, float fallback, float pb, float adjust) {
      if (known_axis) return *known_axis;
      const OptFloat styled = tavrin::maybe_sub(tavrin::resolve(size, basis, calc), adjust);
      const float content = tavrin::maybe_clamp(styled.value_or(fallback), tavrin::maybe_sub(min, adjust),
                                                tavrin::maybe_sub(tavrin::resolve(max, basis, calc), adjust));
      return pb + non_negative(tavrin::finite_length(content));
    };
    const OptFloat basis_w = available.width.is_min_content() ? OptFloat{0.0f} : parent_size.width;
    const OptFloat basis_h = available.height.is_min_content() ? OptFloat{0.0f} : parent_size.height;
    return {axis(known.width, style.size.width, basis_w, min_w, style.max_size.width, context.default_size->width,
                 pb_w, adj_w),
            axis(known.height, style.size.height, basis_h, min_h, style.max_size.height, context.default_size->height,
                 pb_h, adj_h)};
  }

  // 2. The ratio.
  const float r = style.aspect_ratio ? *style.aspect_ratio : context.inherent_size.width / context.inherent_size.height;

  // 3. The percentage basis: none under a min-content constraint.
  const OptFloat basis_w = available.width.is_min_content() ? OptFloat{0.0f} : parent_size.width;
  const OptFloat basis_h = available.height.is_min_content() ? OptFloat{0.0f} : parent_size.height;

  // 4. The style size, a missing axis filled through the ratio.
  OptFloat style_w = tavrin::resolve(style.size.width, basis_w, calc);
  OptFloat style_h = tavrin::resolve(style.size.height, basis_h, calc);
  const bool both_styled = style_w && style_h;
  if (style_w && !style_h)
    style_h = *style_w / r;
  else if (style_h && !style_w)
    style_w = r * *style_h;

  // 5. Minimum (against the parent size) and maximum (against the basis) sizes.
  const OptFloat min_w = tavrin::maybe_sub(tavrin::resolve(style.min_size.width, parent_size.width, calc), adj_w);
  const OptFloat min_h = tavrin::maybe_sub(tavrin::resolve(style.min_size.height, parent_size.height, calc), adj_h);
  const OptFloat max_w_style = tavrin::resolve(style.max_size.width, basis_w, calc);
  const OptFloat max_h_style = tavrin::resolve(style.max_size.height, basis_h, calc);

  // 6. Upper limits.
  const OptFloat max_w = upper_limit(available.width, max_w_style, min_w, adj_w);
  const OptFloat max_h = upper_limit(available.height, max_h_style, min_h, adj_h);

  // 7. The unclamped content size.
  float w;
  float h;
  if (both_styled) {
    // Both sizes given: the ratio-keeping clamp is for automatic sizes (CSS 2.1, 10.4), so each axis
    // is held to its own minimum and maximum, and the available space does not bound it. An axis
    // the container fixed (a block's used width) is taken as it is.
    const auto clamp_axis = [](float v, OptFloat min, OptFloat max, float adjust) {
      return tavrin::maybe_clamp(v - adjust, min, tavrin::maybe_sub(max, adjust));
    };
    const float cw = known.width ? *known.width - pb_w : clamp_axis(*style_w, min_w, max_w_style, adj_w);
    const float ch = known.height ? *known.height - pb_h : clamp_axis(*style_h, min_h, max_h_style, adj_h);
    return {pb_w + non_negative(tavrin::finite_length(cw)), pb_h + non_negative(tavrin::finite_length(ch))};
  }
  if (known.width || known.height) {
    // A box without a ratio of its own (a canvas, an image not yet loaded) whose one axis its
    // container fixed takes the ratio of its width and height attributes, as it does unconstrained.
    float known_r = r;
    if (!(std::isfinite(r) && r > 0.0f) && context.attr_size.width && context.attr_size.height &&
        *context.attr_size.width > 0.0f && *context.attr_size.height > 0.0f) {
      known_r = *context.attr_size.width / *context.attr_size.height;
    }
    h = known.height ? *known.height - pb_h : 0.0f;
    w = known.width ? *known.width - pb_w : 0.0f;
    if (known.width && !known.height) h = w / known_r;
    if (known.height && !known.width) w = known_r * h;
  } else if (style_w || style_h) {
    w = style_w.value_or(0.0f) - adj_w;
    h = style_h.value_or(0.0f) - adj_h;
  } else if (context.attr_size.width || context.attr_size.height) {
    w = context.attr_size.width.value_or(0.0f);
    h = context.attr_size.height.value_or(0.0f);
    if (context.attr_size.width && !context.attr_size.height) h = w / r;
    if (context.attr_size.height && !context.attr_size.width) w = r * h;
  } else {
    w = context.inherent_size.width;
    h = context.inherent_size.height;
  }

  // 8. Clamp, keeping the ratio where one axis is out of bounds.
  w = non_negative(w);
  h = non_negative(h);
  const float mw = min_w.value_or(0.0f);
  const float mh = min_h.value_or(0.0f);
  const Fit fw = fit_of(w, min_w, max_w);
  const Fit fh = fit_of(h, min_h, max_h);
  auto fitting_too_small = [&] { return tavrin::Size<float>{tavrin::maybe_min(r * mh, max_w), mh}; };
  auto fitting_too_large = [&] { return tavrin::Size<float>{tavrin::maybe_max(r * *max_h, min_w), *max_h}; };
  auto too_small_fitting = [&] { return tavrin::Size<float>{mw, tavrin::maybe_min(mw / r, max_h)}; };
  auto too_large_fitting = [&] { return tavrin::Size<float>{*max_w, tavrin::maybe_max(*max_w / r, min_h)}; };
  tavrin::Size<float> size;
  if (fw == Fit::Fitting && fh == Fit::Fitting)
    size = {w, h};
  else if (fw == Fit::Fitting && fh == Fit::TooSmall)
    size = fitting_too_small();
  else if (fw == Fit::Fitting && fh == Fit::TooLarge)
    size = fitting_too_large();
  else if (fw == Fit::TooSmall && fh == Fit::Fitting)
    size = too_small_fitting();
  else if (fw == Fit::TooSmall && fh == Fit::TooSmall)
    size = mw / w <= mh / h ? fitting_too_small() : too_small_fitting();
  else if (fw == Fit::TooSmall && fh == Fit::TooLarge)
    size = {mw, *max_h};
  else if (fw == Fit::TooLarge && fh == Fit::Fitting)
    size = too_large_fitting();
  else if (fw == Fit::TooLarge && fh == Fit::TooSmall)
    size = {*max_w, mh};
  else
    size = *max_w / w <= *max_h / h ? too_large_fitting() : fitting_too_large();

  // 9. The border box. Without a ratio (no intrinsic size) or with a degenerate one, an axis
  // derived through the ratio is NaN or infinite; it counts as 0, and any size stays finite.
  return {pb_w + non_negative(tavrin::finite_length(size.width)),
          pb_h + non_negative(tavrin::finite_length(size.height))};
}

}  // namespace brastel_dom::layout::replaced
