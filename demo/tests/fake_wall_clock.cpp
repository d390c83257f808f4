/*
 * Answers the process's CLOCK_REALTIME reads from one atomic that FakeWallClock sets, and passes
 * other reads to the C library. The state is global, so one FakeWallClock should live at a time:
 * the end of any of them brings the real clock back.
 */
#include "fake_wall_clock.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "kestrin_common/fatal.h"

namespace {

constexpr std::int64_t no_reading = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t step_ns = 1000;

std::atomic<std::int64_t> reading_ns{no_reading};

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime real_clock_gettime() {
  // RTLD_NEXT finds the definition after this program's own; a plain call would come back here
  // without end.
  static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  if (!real) kestrin_common::fatal("fake wall clock: the C library's clock_gettime is not found");
  return real;
}

}  // namespace

// Takes the place of the C library's function for the whole test program: libstdc++'s
// std::chrono::system_clock::now() calls it.
extern "C" int clock_gettime(clockid_t clock, timespec* out) noexcept {
  if (clock == CLOCK_REALTIME) {
    std::int64_t reading = reading_ns.load();
    // A failed exchange reloads `reading`, so threads reading together each take their own
    // microsecond. If the fake clock ends meanwhile, the loop stops and the real clock answers.
    while (reading != no_reading && !reading_ns.compare_exchange_weak(reading, reading + step_ns)) {
    }
    if (reading != no_reading) {
      out->tv_sec = static_cast<time_t>(reading / 1'000'000'000);
      out->tv_nsec = static_cast<long>(reading % 1'000'000'000);
      return 0;
    }
  }
  return real_clock_gettime()(clock, out);
}

namespace demo_test {

FakeWallClock::FakeWallClock(std::int64_t epoch_ns) : epoch_ns_(epoch_ns) { reading_ns = epoch_ns; }

FakeWallClock::~FakeWallClock() { reading_ns = no_reading; }

void FakeWallClock::at(double seconds) { reading_ns = epoch_ns_ + std::llround(seconds * 1e9); }

}  // namespace demo_test
