#pragma once

#include <optional>

#include "cressa/property.h"
#include "cressa/value.h"

namespace cressa {

// Interpolates two computed values of one property at progress p (CSS Values 4, 3): numbers,
// integers, length-percentages (with calc), colours, shadows and lists of those item by item.
// None when the values cannot be interpolated; the caller then flips at 50% (discrete).
[[nodiscard]] std::optional<Value> interpolate_values(const Value& a, const Value& b, double p);

// The value of a property at p, interpolated when possible and discrete otherwise.
[[nodiscard]] Value animate_value(PropertyId id, const Value& a, const Value& b, double p);

}  // namespace cressa
