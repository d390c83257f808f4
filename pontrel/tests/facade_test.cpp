/*
 * Checks the parts that need no guest or engine: the two environment settings, viewport clamping
 * and the frame metrics. The settings are tested by changing this process's real environment
 * around each case. The metrics receive made-up time points, so their windows pass without
 * waiting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "pontrel/environment.h"
#include "pontrel/frame_metrics.h"
#include "pontrel/runtime_kind.h"
#include "pontrel/viewport.h"

namespace {

using namespace pontrel;
using namespace std::chrono_literals;

// Sets a variable for one scope, or removes it when the value is null. Afterwards the variable is
// unset, whatever it held before.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
};

TEST(RuntimeKind, EngineSelection) {
  struct Case {
    const char* value;
    std::string expected_error;  // empty: Kessmir
  };
  // Errors show the normalized name, so " V8 " is reported as `v8`. Unset and empty differ: the
  // first selects Kessmir, the second is an error.
  const Case cases[] = {
      {nullptr, ""},
      {"kessmir", ""},
      {"  KessMIR\n", ""},
      {"wasmtime", "unsupported WebAssembly engine `wasmtime` in this build"},
      {" V8 ", "unsupported WebAssembly engine `v8` in this build"},
      {"", "unsupported WebAssembly engine `` in this build"},
      {" \t", "unsupported WebAssembly engine `` in this build"},
      {"kess\xffmir", "could not read KESTRIN_WASM_ENGINE: environment variable was not valid unicode"},
  };
  for (const Case& c : cases) {
    const ScopedEnv env("KESTRIN_WASM_ENGINE", c.value);
    const auto kind = configured_runtime_kind();
    if (c.expected_error.empty()) {
      ASSERT_TRUE(kind) << (c.value ? c.value : "(unset)");
      EXPECT_EQ(*kind, RuntimeKind::Kessmir);
    } else {
      ASSERT_FALSE(kind) << c.value;
      EXPECT_EQ(kind.error(), c.expected_error);
    }
  }
  EXPECT_EQ(display(RuntimeKind::Kessmir), "kessmir");
}

TEST(RuntimeKind, MetricsSetting) {
  // Apart from unset, blank and invalid UTF-8 values, only 0, off and false in any case switch
  // metrics off; other text, even "no", switches them on.
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"", false}, {"  ", false}, {"0", false}, {" OFF ", false}, {"False\n", false},
      {"1", true},      {"on", true}, {"true", true}, {"no", true}, {"\xff", false},
  };
  for (const auto& [value, on] : cases) {
    const ScopedEnv env("KESTRIN_WASM_METRICS", value);
    EXPECT_EQ(metrics_enabled(), on) << (value ? value : "(unset)");
  }
}

TEST(Viewport, Clamping) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::uint32_t width, height;
    float scale;
    Viewport expected;
  };
  // 1.0e-40f is a subnormal float: tiny, yet positive and finite, so it must be kept.
  const Case cases[] = {
      {0, 0, 0.0f, {1, 1, 1.0f}},
      {4294967295u, 2147483647u, 2.0f, {2147483647u, 2147483647u, 2.0f}},
      {640, 480, nan, {640, 480, 1.0f}},
      {640, 480, -2.0f, {640, 480, 1.0f}},
      {640, 480, inf, {640, 480, 1.0f}},
      {640, 480, -inf, {640, 480, 1.0f}},
      {640, 480, 1.0e-40f, {640, 480, 1.0e-40f}},
  };
  for (const Case& c : cases) EXPECT_EQ(Viewport::make(c.width, c.height, c.scale), c.expected) << c.width << " " << c.scale;
}

TEST(FrameMetrics, OneLinePerWindowWithPercentilesOfTheSortedSamples) {
  const auto start = FrameMetrics::Clock::time_point{};
  FrameMetrics metrics(start);
  // Ten frames of 10, 9, ..., 1 ms; the tenth ends the window after exactly two seconds.
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(metrics.add(std::chrono::milliseconds(10 - i), start + 100ms * (i + 1), "kessmir"));
  // Ten frames in two seconds give 5.0 fps. The percentiles fit index floor(p * (n - 1)) of the
  // sorted samples: 4 and 8 here, hence 5 and 9 ms.
  const auto line = metrics.add(1ms, start + 2s, "kessmir");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "[pontrel/metrics] runtime=kessmir frames=10 rate=5.0fps guest_frame_ms={p50:5.000,p95:9.000,max:10.000}");

  // The next window starts at the end of the last one and may hold a single frame.
  EXPECT_FALSE(metrics.add(3ms, start + 2s + 999ms, "kessmir"));
  // A single sample is every percentile at once, and one frame in 1.5 s rounds to 0.7 fps.
  FrameMetrics single(start);
  const auto one = single.add(std::chrono::microseconds(1500), start + 1500ms, "kessmir");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, "[pontrel/metrics] runtime=kessmir frames=1 rate=0.7fps guest_frame_ms={p50:1.500,p95:1.500,max:1.500}");

  FrameMetrics hundred(start);
  // All 99 frames arrive at the start time, so no window can end before the hundredth, exactly one
  // second later.
  for (int i = 0; i < 99; ++i) static_cast<void>(hundred.add(std::chrono::milliseconds(i + 1), start, "kessmir"));
  const auto many = hundred.add(100ms, start + 1s, "kessmir");
  ASSERT_TRUE(many);
  EXPECT_NE(many->find("p50:50.000,p95:95.000,max:100.000"), std::string::npos) << *many;
}

}  // namespace
