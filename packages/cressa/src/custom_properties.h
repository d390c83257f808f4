#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cressa/computed_style.h"

namespace cressa {

// Replaces every var() in `css` by the value of its custom property (or its fallback) from
// `custom` (CSS Variables 1, 3). None when a reference has neither value nor fallback: the
// declaration is then invalid at computed-value time.
[[nodiscard]] std::optional<std::string> substitute_var(std::string_view css, const CustomProperties& custom);

// True when the text holds a var() reference.
[[nodiscard]] bool has_var_reference(std::string_view css);

}  // namespace cressa
