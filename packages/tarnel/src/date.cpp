/*
 * Turns a system clock time into seconds as a double, splitting whole and fractional parts in
 * integer nanoseconds first.
 */
#include "tarnel/date.h"

#include <cstdint>

namespace tarnel::date {

double seconds_since_epoch(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto since = duration_cast<nanoseconds>(time.time_since_epoch());
  if (since.count() < 0) return 0.0;
  // 1500000000 ns gives whole 1 and fraction 500000000, so 1.5.
  const auto whole = duration_cast<seconds>(since);
  const auto fraction = since - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(fraction.count()) / 1e9;
}

double now() { return seconds_since_epoch(std::chrono::system_clock::now()); }

}  // namespace tarnel::date
