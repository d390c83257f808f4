#pragma once

// A figure printed beside the limit it is held to. Rounded to a fixed number of decimals, a figure
// just under its limit can read as the limit itself ("1.00 % (target < 1 %) met"), and the verdict
// then contradicts the numbers beside it. Both are printed with the same number of decimals, as
// many more as it takes for two different numbers to read differently; equal numbers read alike.

#include <cstdio>
#include <string>

namespace kestrin_bench {

struct FigureText {
  std::string figure;
  std::string limit;
};

// The figure and its limit with at least `decimals` decimals each.
inline FigureText figure_against(double figure, double limit, int decimals = 2) {
  const auto fixed = [](double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return std::string(text);
  };
  // Two different doubles of a benchmark's magnitude part within 17 significant digits; the bound
  // only keeps a pathological pair from running on.
  constexpr int most_decimals = 20;
  int places = decimals;
  while (places < most_decimals && figure != limit && fixed(figure, places) == fixed(limit, places)) ++places;
  return {fixed(figure, places), fixed(limit, places)};
}

}  // namespace kestrin_bench
