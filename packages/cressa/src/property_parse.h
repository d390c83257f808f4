#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cressa/property.h"

namespace cressa {

class TokenStream;

// Parses the whole stream as a value of a longhand (no CSS-wide keywords, no var()).
[[nodiscard]] std::optional<Value> parse_longhand(PropertyId id, TokenStream& s);
[[nodiscard]] std::optional<Value> parse_longhand_text(PropertyId id, std::string_view css);

using LonghandValues = std::vector<std::pair<PropertyId, Value>>;
// Parses the whole stream as a shorthand value and appends every longhand it sets (longhands it
// leaves out get their initial values, as CSS shorthands do).
[[nodiscard]] bool parse_shorthand(PropertyId id, TokenStream& s, LonghandValues& out);

// Computes an initial value (no element context: lengths in px only).
[[nodiscard]] Value compute_initial(PropertyId id, const Value& specified);

}  // namespace cressa
