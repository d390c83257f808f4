/*
 * Checks the conversion of time points to unsigned milliseconds since 1970 and the choice of the
 * user's folders from environment variables.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kestrin_common/unix_time.h"
#include "kestrin_common/user_dirs.h"

namespace {

using namespace kestrin_common;
using namespace std::chrono;

TEST(UnixTime, MillisecondsAndTimesBefore1970) {
  const system_clock::time_point epoch{};
  EXPECT_EQ(unix_ms(epoch), 0u);
  // 3 s and 4999 µs are 3004.999 ms; the fraction is cut off, not rounded.
  EXPECT_EQ(unix_ms(epoch + seconds(3) + microseconds(4999)), 3004u);
  // The result is unsigned, so earlier times give 0 and do not wrap round to a huge number.
  EXPECT_EQ(unix_ms(epoch - milliseconds(1)), 0u);
  EXPECT_EQ(unix_ms(epoch - hours(24 * 365)), 0u);
  EXPECT_GT(unix_ms_now(), 1'700'000'000'000u);
}

TEST(UserDirs, XdgVariablesAndHomeFallback) {
  setenv("HOME", "/home/tester", 1);
  setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  setenv("XDG_CACHE_HOME", "relative/cache", 1);  // relative values are ignored
  EXPECT_EQ(user_config_dir(), std::filesystem::path("/xdg/config"));
  EXPECT_EQ(user_cache_dir(), std::filesystem::path("/home/tester/.cache"));
  // The same function now has to give another answer, so the environment must be read at each
  // call.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(user_config_dir(), std::filesystem::path("/home/tester/.config"));
}

}  // namespace
