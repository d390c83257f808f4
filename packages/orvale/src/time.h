#pragma once

// The frame clock.

namespace orvale::time {

// Seconds since the framework started.
[[nodiscard]] double get_time();
// The duration of the previous frame (1/60 until the first frame has ended).
[[nodiscard]] float get_frame_time();

}  // namespace orvale::time
