#pragma once

// A wall clock the test sets. While a FakeWallClock lives, every CLOCK_REALTIME reading in the
// process (the guest runtime's `now` and `rand` among them) answers its reading, which moves on by a
// microsecond at each read, as a real clock moves between two reads. Other clocks are untouched.

#include <cstdint>

namespace demo_test {

class FakeWallClock {
 public:
  // Reads `epoch_ns` nanoseconds since 1970 until `at` moves it.
  explicit FakeWallClock(std::int64_t epoch_ns);
  ~FakeWallClock();
  FakeWallClock(const FakeWallClock&) = delete;
  FakeWallClock& operator=(const FakeWallClock&) = delete;

  // Sets the reading to `seconds` after the epoch the clock was made with.
  void at(double seconds);

 private:
  std::int64_t epoch_ns_;
};

}  // namespace demo_test
