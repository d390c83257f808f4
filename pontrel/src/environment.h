#pragma once

#include <string>
#include <string_view>

namespace pontrel {

// A setting's value as the runtime compares it: White_Space trimmed, ASCII letters lower-cased.
[[nodiscard]] std::string normalized_setting(std::string_view text);

// KESTRIN_WASM_METRICS: off when absent, not valid Unicode, or (normalized) empty, "0", "off" or
// "false"; on for any other value. Read at every call.
[[nodiscard]] bool metrics_enabled();

}  // namespace pontrel
