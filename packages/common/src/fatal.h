#pragma once

#include <string_view>

namespace kestrin_common {

// Stops the program for a broken invariant: writes the fixed text to standard error and aborts.
[[noreturn]] void fatal(std::string_view text);

}  // namespace kestrin_common
