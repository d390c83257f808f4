#pragma once

#include <string_view>

namespace pontrel {

// Applies a CSS cursor keyword (surrounding white space ignored, matched case-sensitively): "none"
// hides the cursor; anything else shows it with the matching icon, the default icon for an unknown
// keyword.
void apply_host_cursor(std::string_view keyword);

}  // namespace pontrel
