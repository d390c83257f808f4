#pragma once

#include <chrono>

namespace tarnel::date {

// Seconds since the Unix epoch: whole seconds plus nanoseconds / 1e9; a time before 1970 gives 0.
[[nodiscard]] double seconds_since_epoch(std::chrono::system_clock::time_point time);

// The wall clock as `seconds_since_epoch`.
[[nodiscard]] double now();

}  // namespace tarnel::date
