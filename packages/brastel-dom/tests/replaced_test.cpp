/*
 * Checks how a replaced element, such as an image, gets its size from its own dimensions, its
 * width and height attributes, its style and the space on offer. The tests call the measuring
 * function directly through one helper, with hand-made contexts and styles and no document. Most
 * are tables of cases whose expected sizes are compared exactly, so the numbers are chosen to come
 * out without rounding.
 */
#include "brastel_dom/layout/replaced.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brastel_dom::layout::replaced;
using tavrin::AvailableSpace;
using tavrin::LengthPercentage;
using tavrin::LengthPercentageAuto;

namespace {

// Fills a parameter the measuring function requires. The styles below use only plain lengths and
// percentages, so the returned basis does not affect the results.
struct NoCalc final : tavrin::CalcResolver {
  float resolve_calc_value(tavrin::CalcRef, float basis) const override { return basis; }
};

// The known and parent sizes come last here so that they can have defaults, while the measuring
// function takes them first. By default the parent is 300 wide with no definite height, and
// neither dimension is known.
tavrin::Size<float> measure(const ReplacedContext& context, const tavrin::Style& style,
                            tavrin::Size<AvailableSpace> available, tavrin::OptSize parent = {300.0f, std::nullopt},
                            tavrin::OptSize known = {}) {
  return replaced_measure_function(known, parent, available, context, style, false, NoCalc{});
}

const tavrin::Size<AvailableSpace> in_block{AvailableSpace::definite(300), AvailableSpace::max_content()};
const tavrin::Size<AvailableSpace> max_content{AvailableSpace::max_content(), AvailableSpace::max_content()};
const tavrin::Size<AvailableSpace> min_content{AvailableSpace::min_content(), AvailableSpace::max_content()};

TEST(ReplacedMeasure, SizesFromImageAttributesAndStyle) {
  // The 2:1 ratio drives the cases that use it: a limit of 300 on the width gives 300 x 150, an
  // attribute width of 100 gives 100 x 50, and an attribute height of 50 gives 100 x 50 as well.
  const ReplacedContext image{{}, {400, 200}, std::nullopt};
  tavrin::Style plain;
  struct Case {
    const char* name;
    ReplacedContext context;
    tavrin::Style style;
    tavrin::Size<AvailableSpace> space;
    tavrin::OptSize parent;
    tavrin::Size<float> expected;
  };
  tavrin::Style half_width;
  // Resolved against the parent's width: half of 400 is 200, and the square image makes the height
  // 200 too. Under min-content the same percentage yields 0 x 0.
  half_width.size.width = LengthPercentageAuto::percent(0.5f);
  tavrin::Style border_box;
  // With border-box the 120 already includes the 20 of side padding, so the box is 120 wide and
  // not 140.
  border_box.box_sizing = tavrin::BoxSizing::BorderBox;
  border_box.size.width = LengthPercentageAuto::length(120);
  border_box.padding = {LengthPercentage::length(10), LengthPercentage::length(10), {}, {}};
  tavrin::Style min_max;
  // The 100 x 100 image is widened to 150. Keeping the ratio would need a height of 150, above the
  // maximum of 120, so the ratio gives way and the result is 150 x 120.
  min_max.min_size.width = LengthPercentageAuto::length(150);
  min_max.max_size.height = LengthPercentageAuto::length(120);
  tavrin::Style both;  // style sizes on both axes: each held to its own bounds, not to the ratio
  // The styled width of 500 is not cut to the 300 available, unlike the image's own width, while
  // the height of 20 is held to the maximum of 15.
  both.size = {LengthPercentageAuto::length(500), LengthPercentageAuto::length(20)};
  both.max_size.height = LengthPercentageAuto::length(15);
  tavrin::Style padded;
  // Padding is added even when there is nothing to show: 3 + 3 wide and 2 + 2 high.
  padded.padding = {LengthPercentage::length(3), LengthPercentage::length(3), LengthPercentage::length(2),
                    LengthPercentage::length(2)};
  const Case cases[] = {
      {"the available width acts as a maximum", image, plain, in_block, {300.0f, std::nullopt}, {300, 150}},
      {"max-content keeps the image size", image, plain, max_content, {300.0f, std::nullopt}, {400, 200}},
      {"width attribute alone",
       {{100.0f, std::nullopt}, {400, 200}, std::nullopt},
       plain,
       in_block,
       {300.0f, std::nullopt},
       {100, 50}},
      {"height attribute alone",
       {{std::nullopt, 50.0f}, {400, 200}, std::nullopt},
       plain,
       in_block,
       {300.0f, std::nullopt},
       {100, 50}},
      {"no image: nothing but padding", {{}, {0, 0}, std::nullopt}, padded, in_block, {300.0f, std::nullopt}, {6, 4}},
      {"no image, width attribute 80",
       {{80.0f, std::nullopt}, {0, 0}, std::nullopt},
       plain,
       in_block,
       {300.0f, std::nullopt},
       {80, 0}},
      {"percentage width of the parent",
       {{}, {100, 100}, std::nullopt},
       half_width,
       {AvailableSpace::definite(400), AvailableSpace::max_content()},
       {400.0f, std::nullopt},
       {200, 200}},
      {"percentage under min-content", {{}, {100, 100}, std::nullopt}, half_width, min_content, {400.0f, std::nullopt}, {0, 0}},
      {"border-box style width", {{}, {50, 50}, std::nullopt}, border_box, max_content, {300.0f, std::nullopt}, {120, 120}},
      {"too narrow but fitting height", {{}, {100, 100}, std::nullopt}, min_max, max_content, {300.0f, std::nullopt}, {150, 120}},
      {"both sizes styled", image, both, in_block, {300.0f, std::nullopt}, {500, 15}},
  };
  for (const Case& c : cases) EXPECT_EQ(measure(c.context, c.style, c.space, c.parent), c.expected) << c.name;
}

// A known dimension replaces the image's own, and the other follows from the 2:1 ratio: 100 wide
// gives 50 high, and 30 high gives 60 wide.
TEST(ReplacedMeasure, KnownDimensionsKeepTheRatio) {
  const ReplacedContext image{{}, {400, 200}, std::nullopt};
  EXPECT_EQ(measure(image, {}, max_content, {}, {100.0f, std::nullopt}), (tavrin::Size<float>{100, 50}));
  EXPECT_EQ(measure(image, {}, max_content, {}, {std::nullopt, 30.0f}), (tavrin::Size<float>{60, 30}));
}

// A 0 x 0 image has no usable ratio, and dividing by it would give infinity or NaN. The axis that
// can't be derived is expected to stay 0 while the other still obeys its bounds.
TEST(ReplacedMeasure, AxesWithoutARatioStayFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  tavrin::Style min_h;
  min_h.min_size.height = LengthPercentageAuto::length(50);
  tavrin::Style min_w;
  min_w.min_size.width = LengthPercentageAuto::length(50);
  tavrin::Style capped;
  capped.size.height = LengthPercentageAuto::length(100);
  capped.max_size.height = LengthPercentageAuto::length(50);
  tavrin::Style flat_ratio;
  // An explicit ratio of 0 is as unusable as a missing one, so the minimum height of 50 must not
  // be turned into a width.
  flat_ratio.aspect_ratio = 0.0f;
  flat_ratio.min_size.height = LengthPercentageAuto::length(50);
  struct Case {
    const char* name;
    ReplacedContext context;
    tavrin::Style style;
    tavrin::Size<AvailableSpace> space;
    tavrin::Size<float> expected;
  };
  const Case cases[] = {
      {"no image, min-height", {{}, {0, 0}, std::nullopt}, min_h, in_block, {0, 50}},
      {"no image, min-width", {{}, {0, 0}, std::nullopt}, min_w, in_block, {50, 0}},
      {"no image, height above max-height", {{}, {0, 0}, std::nullopt}, capped, in_block, {0, 50}},
      {"no image, huge width attribute", {{1e38f, 1e38f}, {0, 0}, std::nullopt}, {}, in_block, {300, 0}},
      {"infinite width attribute", {{inf, std::nullopt}, {0, 0}, std::nullopt}, {}, max_content, {1e9f, 0}},
      {"zero aspect ratio", {{}, {0, 0}, std::nullopt}, flat_ratio, in_block, {0, 50}},
  };
  // The exact comparison also catches NaN, which equals nothing. The infinite width is measured
  // under max-content, where no available width limits it, so the finite 1e9 must come from the
  // measuring function itself.
  for (const Case& c : cases) EXPECT_EQ(measure(c.context, c.style, c.space), c.expected) << c.name;
}

}  // namespace
