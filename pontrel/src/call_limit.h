#pragma once

#include <chrono>

namespace pontrel {

// How long one guest call (its init, a frame, a resize or an input callback) may run before the
// engine stops it and the guest is ended, unless the caller gives a limit of its own.
inline constexpr std::chrono::milliseconds default_call_limit{10'000};

}  // namespace pontrel
