#pragma once

// Computed CSS values of the style engine turned into the box-layout engine's style record.
//
// calc() values are passed on as references to the computed style's own value: the layout engine
// hands them back to the document's calc resolver, so the computed style must outlive the layout
// style made from it (the document keeps and replaces both together).

#include "cressa/computed_style.h"
#include "cressa/values/grid.h"
#include "tavrin/style.h"

namespace cressa_tavrin::convert {

[[nodiscard]] tavrin::Style to_tavrin_style(const cressa::ComputedStyle& style);

// A computed track size as a (minimum, maximum) track sizing function.
[[nodiscard]] tavrin::TrackSizingFunction track_size(const cressa::TrackSize& size);
// A computed inset (top, right, bottom, left): a length, a percentage, calc() or auto.
[[nodiscard]] tavrin::LengthPercentageAuto inset(const cressa::Value& value);
// A named area of grid-template-areas.
[[nodiscard]] tavrin::GridTemplateArea grid_template_area(const cressa::NamedArea& area);

// The calc() reference of a converted value resolved against a basis, clamped by the value's own
// clamping mode; NaN gives 0.
[[nodiscard]] float resolve_calc_value(tavrin::CalcRef calc, float basis);

}  // namespace cressa_tavrin::convert
