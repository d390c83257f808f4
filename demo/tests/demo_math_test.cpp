// The demo guests' sine and cosine (the guests have no C library): close to the true values for
// the angles the guests give them, and within [-1, 1] for every argument.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

extern "C" {
#include "demo_math.h"
}

namespace {

TEST(DemoMath, SineAndCosineAreCloseToTheTrueValues) {
  // Six turns either side of zero, finely.
  double worst = 0;
  for (double x = -40; x <= 40; x += 1.0 / 1024) {
    worst = std::max({worst, std::abs(demo_sin(x) - std::sin(x)), std::abs(demo_cos(x) - std::cos(x))});
  }
  EXPECT_LT(worst, 1e-6);

  // Angles as large as a clock reading since 1970 times a rate: today, 2038 and 2100.
  for (const double x : {1797500000.25, 1797500000.25 * 0.7, 1797500000.25 * 6, -1797500000.25 * 2,
                         2147483648.0 * 2 + 1, 4102444800.5 * 6, -4102444800.5 * 3, 1e11 + 0.5}) {
    EXPECT_NEAR(demo_sin(x), std::sin(x), 1e-4) << x;
    EXPECT_NEAR(demo_cos(x), std::cos(x), 1e-4) << x;
  }
}

TEST(DemoMath, SineAndCosineStayWithinOneForEveryArgument) {
  constexpr auto infinity = std::numeric_limits<double>::infinity();
  for (const double x : {1e15 + 0.5, 1e17, -1e17, 1e300, -1e300, std::numeric_limits<double>::max(),
                         -std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), infinity,
                         -infinity, std::numeric_limits<double>::quiet_NaN()}) {
    for (const float y : {demo_sin(x), demo_cos(x)}) {
      EXPECT_TRUE(y >= -1 && y <= 1) << "at " << x << ": " << y;
    }
  }
  EXPECT_EQ(demo_sin(std::numeric_limits<double>::quiet_NaN()), 0.0f);
  EXPECT_EQ(demo_sin(infinity), 0.0f);
}

}  // namespace
