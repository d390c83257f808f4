// A figure and its limit never read alike unless they are equal.

#include <gtest/gtest.h>

#include "figure_text.h"

namespace {

TEST(FigureTextTest, AFigureAndItsLimitReadAlikeOnlyWhenEqual) {
  struct Case {
    double figure, limit;
    int decimals;
    const char* figure_text;
    const char* limit_text;
  };
  const Case cases[] = {
      {0.998, 1, 2, "0.998", "1.000"},             // just under: rounded to 2 decimals it read "1.00"
      {1.004, 1, 2, "1.004", "1.000"},             // just over
      {1, 1, 2, "1.00", "1.00"},                   // equal: a strict target is missed, and reads so
      {0.42, 1, 2, "0.42", "1.00"},                // far apart: the decimals asked for
      {57.96, 58, 1, "57.96", "58.00"},            // a rate under its floor
      {1.2996, 1.3, 2, "1.2996", "1.3000"},        // a limit with decimals of its own
      {1 + 1e-12, 1, 2, "1.000000000001", "1.000000000000"},
      {149.5, 150, 0, "149.5", "150.0"},
  };
  for (const Case& c : cases) {
    const kestrin_bench::FigureText text = kestrin_bench::figure_against(c.figure, c.limit, c.decimals);
    EXPECT_EQ(text.figure, c.figure_text) << c.figure << " against " << c.limit;
    EXPECT_EQ(text.limit, c.limit_text) << c.figure << " against " << c.limit;
  }
}

}  // namespace
