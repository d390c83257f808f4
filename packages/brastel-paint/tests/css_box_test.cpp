// The geometry of CSS boxes: radii reduction, corner shapes of each edge, how border sides share
// their corners, the outline ring and the shadow clip.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ambrel/shape.h"
#include "brastel_paint/gorvel_css/css_box.h"

namespace {

using namespace brastel_paint::gorvel_css::css_box;
namespace geom = ambrel::geom;

constexpr double pi = std::numbers::pi;

Radii all(double r) { return {{r, r}, {r, r}, {r, r}, {r, r}}; }

// The signed area of a path's sub-paths, curves flattened into 32 chords each: positive for
// clockwise on screen.
double signed_area(const geom::BezPath& path) {
  double area = 0;
  geom::Point start;
  geom::Point last;
  const auto edge = [&](geom::Point a, geom::Point b) { area += a.x * b.y - b.x * a.y; };
  for (const geom::PathEl& el : path.elements()) {
    switch (el.kind) {
      case geom::PathEl::Kind::MoveTo:
        edge(last, start);
        start = last = el.p0;
        break;
      case geom::PathEl::Kind::ClosePath:
        edge(last, start);
        last = start;
        break;
      case geom::PathEl::Kind::CurveTo: {
        const geom::Point p0 = last;
        for (int i = 1; i <= 32; ++i) {
          const double t = i / 32.0;
          const double u = 1 - t;
          const geom::Point p{u * u * u * p0.x + 3 * u * u * t * el.p0.x + 3 * u * t * t * el.p1.x + t * t * t * el.p2.x,
                              u * u * u * p0.y + 3 * u * u * t * el.p0.y + 3 * u * t * t * el.p1.y + t * t * t * el.p2.y};
          edge(last, p);
          last = p;
        }
        break;
      }
      default:
        edge(last, el.end_point());
        last = el.end_point();
    }
  }
  edge(last, start);
  return area / 2;
}

TEST(CssBox, OverlappingRadiiAreScaledDownTogether) {
  const CssBox box({0, 0, 100, 200}, {}, {}, all(60), 0);
  for (const Corner c : {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight}) {
    EXPECT_DOUBLE_EQ(box.radius(c).x, 50);
    EXPECT_DOUBLE_EQ(box.radius(c).y, 50);
  }
  // A zero sum on one side never limits the others.
  const CssBox one({0, 0, 100, 100}, {}, {}, {{30, 30}, {0, 0}, {0, 0}, {0, 0}}, 0);
  EXPECT_DOUBLE_EQ(one.radius(Corner::TopLeft).x, 30);
}

TEST(CssBox, InnerCornersTurnSquareWhereTheBorderIsWiderThanTheRadius) {
  const CssBox box({0, 0, 100, 100}, {20, 20, 20, 20}, {5, 5, 5, 5}, all(10), 0);
  EXPECT_EQ(box.padding_box(), (geom::Rect{20, 20, 80, 80}));
  EXPECT_EQ(box.content_box(), (geom::Rect{25, 25, 75, 75}));
  const geom::BezPath padding = box.padding_box_path();
  // Four corner points and a close: no curve.
  ASSERT_EQ(padding.elements().size(), 5u);
  EXPECT_EQ(padding.elements()[0].p0, (geom::Point{20, 20}));
  EXPECT_EQ(padding.elements()[2].p0, (geom::Point{80, 80}));
  // The border edge is round: it holds curves and stays inside the box's corner.
  const geom::BezPath border = box.border_box_path();
  bool curves = false;
  for (const geom::PathEl& el : border.elements()) curves |= el.kind == geom::PathEl::Kind::CurveTo;
  EXPECT_TRUE(curves);
  EXPECT_NEAR(signed_area(box.border_box_path()), 100 * 100 - (4 - pi) * 100, 0.5);
}

TEST(CssBox, EllipticalCornersAreTracedAlongEachAxis) {
  const CssBox box({0, 0, 100, 100}, {}, {}, {{10, 20}, {0, 0}, {0, 0}, {0, 0}}, 0);
  const geom::BezPath path = box.border_box_path();
  // The path starts where the corner's curve leaves the left side and reaches the top side.
  EXPECT_NEAR(path.elements()[0].p0.x, 0, 1e-9);
  EXPECT_NEAR(path.elements()[0].p0.y, 20, 1e-9);
  geom::Point top_end;
  for (const geom::PathEl& el : path.elements()) {
    if (el.kind == geom::PathEl::Kind::CurveTo) top_end = el.p2;
  }
  EXPECT_NEAR(top_end.x, 10, 1e-9);
  EXPECT_NEAR(top_end.y, 0, 1e-9);
}

TEST(CssBox, BorderSidesShareACornerAlongTheDiagonalOfTheirWidths) {
  struct Case {
    Insets border;
    double theta;  // the left side's share of the top-left corner
  };
  const Case cases[] = {
      {{5, 5, 5, 5}, pi / 4},      // equal widths, circular corner: exactly 45 degrees
      {{5, 0, 5, 5}, pi / 2},      // no top border: the left side takes the whole quarter
      {{0, 5, 5, 5}, 0},           // no left border: the top side takes it
  };
  for (const Case& c : cases) {
    const CssBox box({0, 0, 100, 100}, c.border, {}, all(10), 0);
    const geom::Arc left = box.partial_corner_arc(Corner::TopLeft, Edge::Border, Side::Left, false);
    EXPECT_NEAR(left.sweep_angle, c.theta, 1e-12);
    EXPECT_NEAR(left.start_angle, 3 * pi, 1e-12);
    const geom::Arc top = box.partial_corner_arc(Corner::TopLeft, Edge::Border, Side::Top, false);
    EXPECT_NEAR(top.sweep_angle, pi / 2 - c.theta, 1e-12);
    EXPECT_NEAR(top.start_angle + top.sweep_angle, 1.5 * pi, 1e-12);
    const geom::Arc reversed = box.partial_corner_arc(Corner::TopLeft, Edge::Border, Side::Top, true);
    EXPECT_NEAR(reversed.start_angle, 1.5 * pi, 1e-12);
    EXPECT_NEAR(reversed.sweep_angle, -(pi / 2 - c.theta), 1e-12);
  }
}

TEST(CssBox, TheFourSideShapesTileTheBorderArea) {
  const struct {
    Insets border;
    Radii radii;
  } cases[] = {
      {{5, 5, 5, 5}, all(0)},
      {{4, 10, 6, 2}, all(12)},
      {{20, 20, 20, 20}, all(10)},
      {{0, 8, 3, 8}, {{30, 10}, {0, 0}, {8, 20}, {2, 2}}},
  };
  for (const auto& c : cases) {
    const CssBox box({0, 0, 120, 80}, c.border, {}, c.radii, 0);
    double sides = 0;
    for (const Side s : {Side::Top, Side::Right, Side::Bottom, Side::Left}) {
      const double a = signed_area(box.border_edge_shape(s));
      EXPECT_GE(a, -1e-6);
      sides += a;
    }
    EXPECT_NEAR(sides, signed_area(box.border_box_path()) - signed_area(box.padding_box_path()), 0.05);
  }
}

TEST(CssBox, TheOutlineIsARingAndTheShadowClipAHole) {
  const CssBox box({0, 0, 100, 50}, {}, {}, all(0), 4);
  EXPECT_EQ(box.outline_box(), (geom::Rect{-4, -4, 104, 54}));
  EXPECT_NEAR(signed_area(box.outline()), 108 * 58 - 100 * 50, 1e-9);
  EXPECT_NEAR(signed_area(CssBox({0, 0, 100, 50}, {}, {}, all(8), 0).outline()), 0, 1e-9);
  const geom::BezPath clip = box.shadow_clip({-20, -20, 120, 70});
  EXPECT_NEAR(signed_area(clip), 140 * 90 - 100 * 50, 1e-9);
}

}  // namespace
