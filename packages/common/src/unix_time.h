#pragma once

#include <chrono>
#include <cstdint>

namespace kestrin_common {

// Unix milliseconds: whole seconds times 1000 plus the milliseconds of the fraction; a time before
// 1970 gives 0.
[[nodiscard]] std::uint64_t unix_ms(std::chrono::system_clock::time_point t);
[[nodiscard]] std::uint64_t unix_ms_now();

}  // namespace kestrin_common
