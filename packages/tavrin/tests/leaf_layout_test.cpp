/*
 * Calls compute_leaf_layout directly with small lambdas in place of real content and compares the
 * returned box with sizes worked out by hand. The lambdas also record what they were asked, so the
 * tests pin down both directions: the constraints handed to the content and the box built around
 * its answer. One test goes through TestTree instead, because a calc value needs a resolver that
 * knows the expression.
 */
#include "tavrin/leaf_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "style_helpers.h"
#include "test_tree.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Hands the basis straight back. The styles laid out with it hold no calc values, so this result
// does not enter the expected sizes.
struct NoCalc final : CalcResolver {
  float resolve_calc_value(CalcRef, float basis) const override { return basis; }
};

LayoutInput input(OptSize known, Size<AvailableSpace> available, RunMode mode = RunMode::PerformLayout) {
  LayoutInput in;
  in.run_mode = mode;
  in.known_dimensions = known;
  in.parent_size = {200.0f, 100.0f};
  in.available_space = available;
  return in;
}

// Padding 5 and border 1 on both sides add 12 per axis, so content of 50 x 20 gives a box of 62 x
// 32.
TEST(LeafLayout, AddsPaddingAndBorderAndPassesTheContentBoxSpace) {
  Style s;
  s.padding = lp_all(5);
  s.border = lp_all(1);
  s.margin.left = px(8);
  OptSize seen_known;
  Size<AvailableSpace> seen_space;
  int calls = 0;
  auto measure = [&](const OptSize& known, const Size<AvailableSpace>& space) {
    ++calls;
    seen_known = known;
    seen_space = space;
    return Size<float>{50, 20};
  };
  const LayoutOutput out = compute_leaf_layout(
      input({}, {AvailableSpace::definite(200), AvailableSpace::max_content()}), s, NoCalc{}, measure);
  EXPECT_EQ(out.size, (Size<float>{62, 32}));
  // The content size counts the padding but not the border: 50 + 10 and 20 + 10.
  EXPECT_EQ(out.content_size, (Size<float>{60, 30}));
  // The left margin of 8 comes off the available width as well as the 12 of padding and border,
  // which leaves 180.
  EXPECT_EQ(seen_space.width, AvailableSpace::definite(200 - 8 - 12));
  EXPECT_TRUE(seen_space.height.is_max_content());
  EXPECT_EQ(seen_known, (OptSize{}));

  // A known width reaches the measure function as a content width.
  (void)compute_leaf_layout(
      input({100.0f, std::nullopt}, {AvailableSpace::definite(200), AvailableSpace::max_content()}), s, NoCalc{},
      measure);
  EXPECT_EQ(seen_known.width, 88.0f);

  // With both sizes settled a measurement does not call it at all.
  calls = 0;
  Style fixed = sized(30, 40);
  const LayoutOutput sized_out = compute_leaf_layout(
      input({}, {AvailableSpace::min_content(), AvailableSpace::min_content()}, RunMode::ComputeSize), fixed, NoCalc{},
      measure);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(sized_out.size, (Size<float>{30, 40}));
}

TEST(LeafLayout, MinMaxAspectRatioAndPercentages) {
  // Echoes a known dimension and otherwise answers 300 x 10, so an expected size shows which axis
  // the style settled.
  auto content = [](const OptSize& known, const Size<AvailableSpace>&) {
    return Size<float>{known.width.value_or(300), known.height.value_or(10)};
  };
  struct Case {
    const char* name;
    Style style;
    Size<float> expected;
  };
  Style max_w;
  max_w.max_size.width = px(120);
  Style ratio;
  ratio.size.width = px(80);
  ratio.aspect_ratio = 2.0f;
  Style percent;
  percent.size = {pct(0.5f), pct(0.25f)};
  Style min_h;
  min_h.min_size.height = px(50);
  // The natural 300 is cut to 120 by the maximum, and the natural height of 10 is raised to 50 by
  // the minimum. With a ratio of 2 a width of 80 gives a height of 80 / 2 = 40.
  const Case cases[] = {
      {"max width", max_w, {120, 10}},
      {"width through the ratio", ratio, {80, 40}},
      {"percentages of the parent", percent, {100, 25}},
      {"min height", min_h, {300, 50}},
  };
  for (const Case& c : cases) {
    const LayoutOutput out = compute_leaf_layout(
        input({}, {AvailableSpace::max_content(), AvailableSpace::max_content()}), c.style, NoCalc{}, content);
    EXPECT_EQ(out.size, c.expected) << c.name;
  }
}

// The basis is the root's width of 300, not the 800 of available space: 10 + 0.5 * 300 = 160. The
// content measures 0 x 0, so the width cannot come from it.
TEST(LeafLayout, CalcValuesResolveThroughTheTree) {
  TestTree t;
  Style s;
  s.size = {LengthPercentageAuto::calc(t.calc(10, 0.5f)), px(10)};
  const NodeId leaf = t.add_leaf(s, fixed_measure(0, 0));
  const NodeId root = t.add(sized(300, 100), {leaf});
  t.layout(root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
  EXPECT_EQ(t.final_layout(leaf).size.width, 160);
}

TEST(LeafLayout, UnusableMeasurementsGiveFiniteBoxes) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Size<float> measured;
    Size<float> expected;
  };
  // NaN and negative measurements count as 0, leaving only the 10 of padding, while infinity is
  // capped at 1e9. Floats near 1e9 are 64 apart, so adding 10 there rounds back to 1e9.
  const Case cases[] = {
      {{nan, 20}, {10, 30}},
      {{50, nan}, {60, 10}},
      {{inf, inf}, {1e9f + 10, 1e9f + 10}},
      {{-inf, -40}, {10, 10}},
  };
  Style s;
  s.padding = lp_all(5);
  for (const Case& c : cases) {
    auto measure = [&](const OptSize&, const Size<AvailableSpace>&) { return c.measured; };
    const LayoutOutput out = compute_leaf_layout(
        input({}, {AvailableSpace::max_content(), AvailableSpace::max_content()}), s, NoCalc{}, measure);
    EXPECT_EQ(out.size, c.expected) << c.measured.width << " x " << c.measured.height;
    EXPECT_TRUE(std::isfinite(out.content_size.width) && std::isfinite(out.content_size.height));
  }
}

}  // namespace
