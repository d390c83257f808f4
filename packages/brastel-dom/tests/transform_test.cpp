#include <gtest/gtest.h>

#include <cmath>

#include "brastel_dom/cressa_to_gorvel/transform.h"
#include "cressa/cascade.h"
#include "cressa/declaration.h"

using brastel_dom::cressa_to_gorvel::Affine;
using brastel_dom::cressa_to_gorvel::resolve_2d_transform;

namespace {

std::optional<Affine> transform_of(std::string_view css, float w, float h, double scale = 1.0) {
  const cressa::StylePtr style = cressa::style_from_declarations(cressa::DeclarationBlock::parse(css), nullptr);
  return resolve_2d_transform(*style, w, h, scale);
}

void expect_near(const std::optional<Affine>& got, const Affine& want, const char* what) {
  ASSERT_TRUE(got) << what;
  EXPECT_NEAR(got->a, want.a, 1e-6) << what;
  EXPECT_NEAR(got->b, want.b, 1e-6) << what;
  EXPECT_NEAR(got->c, want.c, 1e-6) << what;
  EXPECT_NEAR(got->d, want.d, 1e-6) << what;
  EXPECT_NEAR(got->e, want.e, 1e-4) << what;
  EXPECT_NEAR(got->f, want.f, 1e-4) << what;
}

TEST(Resolve2dTransform, ListsAndIndividualProperties) {
  struct Case {
    const char* css;
    Affine expected;
  };
  const Case cases[] = {
      // A quarter turn about the centre (50, 25) of a 100 x 50 box.
      {"transform: rotate(90deg)", {0, 1, -1, 0, 75, -25}},
      {"transform: translateX(10px) scale(1)", {1, 0, 0, 1, 10, 0}},
      {"transform: translateX(50%)", {1, 0, 0, 1, 50, 0}},
      {"transform: scale(2); transform-origin: 0 0", {2, 0, 0, 2, 0, 0}},
      {"transform: matrix(1, 0, 0, 1, 5, 6)", {1, 0, 0, 1, 5, 6}},
      {"rotate: 90deg; transform-origin: 0 0", {0, 1, -1, 0, 0, 0}},
      // The translation is not turned by the rotation.
      {"translate: 10px 0; rotate: 90deg; transform-origin: 0 0", {0, 1, -1, 0, 10, 0}},
      // The scale doubles the element's own width, which the quarter turn lays along y.
      {"rotate: 90deg; scale: 2 1; transform-origin: 0 0", {0, 2, -1, 0, 0, 0}},
      {"transform: skewX(45deg); transform-origin: 0 0", {1, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) expect_near(transform_of(c.css, 100, 50), c.expected, c.css);
}

TEST(Resolve2dTransform, NoneForIdentityThreeDAndAxisRotations) {
  for (const char* css : {"transform: none", "transform: rotateZ(90deg)", "transform: scale(1)", "scale: 1",
                          "rotate: x 90deg", "transform: translate3d(1px, 2px, 3px) rotate(10deg)"}) {
    EXPECT_FALSE(transform_of(css, 100, 50)) << css;
  }
}

TEST(Resolve2dTransform, DevicePixelsAtOtherScales) {
  // At scale 2 the box is 200 x 100 device pixels; 10 CSS px are 20 device pixels and 50% of the
  // width is 100 device pixels.
  expect_near(transform_of("transform: translate(10px, 50%)", 200, 100, 2.0), {1, 0, 0, 1, 20, 50}, "translate");
  expect_near(transform_of("translate: 5px; transform-origin: 0 0", 200, 100, 2.0), {1, 0, 0, 1, 10, 0}, "property");
  expect_near(transform_of("transform: rotate(180deg); transform-origin: 10px 0", 200, 100, 2.0),
              {-1, 0, 0, -1, 40, 0}, "origin");
  // The translate property's percentages and the list's matrix() offsets are device pixels too.
  expect_near(transform_of("translate: 50% 10px; transform-origin: 0 0", 200, 100, 2.0), {1, 0, 0, 1, 100, 20},
              "property percentage");
  expect_near(transform_of("transform: matrix(1, 0, 0, 1, 5, 6) translateX(25%)", 200, 100, 2.0),
              {1, 0, 0, 1, 60, 12}, "matrix and translateX");
}

// calc() can make a number or an angle NaN or infinite: NaN counts as 0 and infinities as the
// largest finite value, so the painter never gets a NaN matrix.
TEST(Resolve2dTransform, NanAndInfiniteNumbersAreCensored) {
  struct Case {
    const char* css;
    std::optional<Affine> expected;
  };
  const Case cases[] = {
      {"transform: rotate(calc(0deg / 0))", std::nullopt},
      {"rotate: calc(0deg / 0)", std::nullopt},
      {"transform: scale(calc(0 / 0)); transform-origin: 0 0", Affine{0, 0, 0, 0, 0, 0}},
      {"scale: calc(0 / 0) 2; transform-origin: 0 0", Affine{0, 0, 0, 2, 0, 0}},
      {"transform: matrix(calc(0 / 0), 0, 0, 1, 0, 0); transform-origin: 0 0", Affine{0, 0, 0, 1, 0, 0}},
      {"transform: skew(calc(0deg / 0), 45deg); transform-origin: 0 0", Affine{1, 1, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    const std::optional<Affine> got = transform_of(c.css, 100, 50);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.css;
      continue;
    }
    expect_near(got, *c.expected, c.css);
  }
  const std::optional<Affine> spun = transform_of("transform: rotate(calc(1deg / 0))", 100, 50);
  ASSERT_TRUE(spun);
  for (double v : {spun->a, spun->b, spun->c, spun->d, spun->e, spun->f}) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
