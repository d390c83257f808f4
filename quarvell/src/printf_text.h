#pragma once

// printf-style formatting into a std::string (the standard library here has no std::format).

#include <string>

namespace quarvell {

[[nodiscard]] std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quarvell
