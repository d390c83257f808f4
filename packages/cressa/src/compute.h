#pragma once

#include "cressa/compute_context.h"
#include "cressa/computed_style.h"

namespace cressa {

// Turns a specified value into the computed value (CSS Cascade 4, 4.4): lengths to px, keywords
// that depend on the parent resolved, percentages kept where the property keeps them. Values
// that depend on other properties of the same element (border widths under a none style,
// blockified display) are fixed up by the cascade after every property is computed.
[[nodiscard]] Value compute_value(PropertyId id, const Value& specified, const ComputeContext& cx,
                                  const ComputedStyle* parent);

}  // namespace cressa
