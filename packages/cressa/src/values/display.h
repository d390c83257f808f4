#pragma once

#include <optional>

#include "cressa/value.h"

namespace cressa {

class TokenStream;

// display: the one-keyword legacy forms, the two-keyword form of CSS Display 3 and list-item.
[[nodiscard]] std::optional<Display> parse_display(TokenStream& s);
// The display of a box that must be block-level (CSS Display 3, 2.7: blockification).
[[nodiscard]] Display blockify(Display d);
[[nodiscard]] std::string_view display_css(Display d);

}  // namespace cressa
