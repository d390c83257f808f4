#pragma once

// Colours read back from render tests compared within a tolerance, for gradients and blending.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tarnel_egl_test_support/headless_gl.h"

namespace quennor_test {

// Each channel of `actual` within `levels` of `expected`.
inline testing::AssertionResult near(const tarnel_egl_test_support::Rgba& actual,
                                     const tarnel_egl_test_support::Rgba& expected, int levels) {
  for (int c = 0; c < 4; ++c) {
    if (std::abs(int(actual[c]) - int(expected[c])) > levels) {
      return testing::AssertionFailure() << "(" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2])
                                         << ", " << int(actual[3]) << ") is not within " << levels << " of ("
                                         << int(expected[0]) << ", " << int(expected[1]) << ", " << int(expected[2])
                                         << ", " << int(expected[3]) << ")";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace quennor_test
