#pragma once

#include <string_view>

namespace tarnel::log {

// Writes the message and a line break to standard error.
void __private_api_log_lit(std::string_view message);

}  // namespace tarnel::log
