/*
 * Converts system clock times to milliseconds since 1970, dropping any finer fraction: 1.9996 s
 * gives 1999.
 */
#include "kestrin_common/unix_time.h"

namespace kestrin_common {

std::uint64_t unix_ms(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  // Without this a negative count would wrap to a huge unsigned value.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t unix_ms_now() { return unix_ms(std::chrono::system_clock::now()); }

}  // namespace kestrin_common
