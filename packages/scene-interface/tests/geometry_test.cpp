// The scene's geometry: transforms, arcs within their tolerance, rounded rectangles, circles and
// exact path bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ambrel/paint_scene.h"

namespace {

using namespace ambrel::geom;
using ambrel::types::Blob;
using ambrel::types::Color;
using ambrel::types::CustomPaint;
using ambrel::types::CustomPayload;
using ambrel::types::Gradient;
using ambrel::types::Paint;
using ambrel::types::PaintRef;

// The four weights sum to 1, so t = 0 gives p0 and t = 1 gives p3.
Point cubic_at(Point p0, Point p1, Point p2, Point p3, double t) {
  const double mt = 1 - t;
  return {mt * mt * mt * p0.x + 3 * mt * mt * t * p1.x + 3 * mt * t * t * p2.x + t * t * t * p3.x,
          mt * mt * mt * p0.y + 3 * mt * mt * t * p1.y + 3 * mt * t * t * p2.y + t * t * t * p3.y};
}

// The largest distance from the circle of the curve points of a path (sampled).
double worst_circle_error(const BezPath& path, Point center, double radius) {
  double worst = 0;
  Point current;
  for (const PathEl& el : path.elements()) {
    if (el.kind == PathEl::Kind::CurveTo) {
      // 65 samples include both ends of the curve, so the joints between neighbouring cubics are
      // measured too.
      for (int i = 0; i <= 64; ++i) {
        const Point p = cubic_at(current, el.p0, el.p1, el.p2, i / 64.0);
        worst = std::max(worst, std::abs((p - center).hypot() - radius));
      }
    }
    // A close carries no end point, so the current point is left as it was. Lines are not measured
    // but still move it, since the next curve starts there.
    if (el.kind != PathEl::Kind::ClosePath) current = el.end_point();
  }
  return worst;
}

TEST(Affine, ComposesRightToLeftAndInverts) {
  const Affine t = Affine::translate({10, 20}) * Affine::scale(2);
  // The right-hand factor acts first: (1, 1) is scaled to (2, 2) and then moved to (12, 22).
  EXPECT_EQ((t * Point{1, 1}), (Point{12, 22}));
  const Point back = t.inverse() * Point{12, 22};
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
  // The translation comes after the scale, so 3 and 4 are stored unscaled.
  EXPECT_EQ(Affine::scale(2).then_translate({3, 4}), (Affine({2, 0, 0, 2, 3, 4})));
  // The scale acts before the existing translation, which therefore keeps its 3 and 4 while 2 and
  // 5 land on the diagonal.
  EXPECT_EQ(Affine::translate({3, 4}).pre_scale_non_uniform(2, 5), (Affine({2, 0, 0, 5, 3, 4})));
  // A quarter turn of the square (0, 0)-(10, 10) about the origin.
  const Rect turned = Affine::rotate(std::numbers::pi / 2).transform_rect_bbox({0, 0, 10, 10});
  // The corner (10, 10) goes to (-10, 10), so the box now covers x from -10 to 0.
  EXPECT_NEAR(turned.x0, -10, 1e-9);
  EXPECT_NEAR(turned.y0, 0, 1e-9);
  EXPECT_NEAR(turned.x1, 0, 1e-9);
  EXPECT_NEAR(turned.y1, 10, 1e-9);
}

TEST(Arc, StaysWithinItsTolerance) {
  struct Case {
    double radius, sweep, tolerance;
  };
  for (const Case c : {Case{10, std::numbers::pi / 2, 0.1}, Case{100, std::numbers::pi / 2, 0.1},
                       Case{1000, 2 * std::numbers::pi, 0.1}, Case{50, -std::numbers::pi, 0.25}}) {
    const Arc arc{{5, 5}, {c.radius, c.radius}, 0.3, c.sweep, 0};
    const BezPath path = to_path(arc, c.tolerance);
    EXPECT_LE(worst_circle_error(path, {5, 5}, c.radius), c.tolerance) << c.radius;
    // The extra element is the move that opens the path; every other one is a cubic.
    EXPECT_EQ(path.elements().size(), arc.cubic_count(c.tolerance) + 1);
  }
  // A quarter of a 100 px circle needs one cubic at 0.1 px; degenerate arcs stay bounded.
  EXPECT_EQ((Arc{{0, 0}, {100, 100}, 0, std::numbers::pi / 2, 0}.cubic_count(0.1)), 1u);
  // A huge radius must end at a bounded count, a NaN sweep must still give one cubic, and an empty
  // sweep gives none.
  EXPECT_EQ((Arc{{0, 0}, {1e300, 1e300}, 0, 6, 0}.cubic_count(0.1)), 1024u);
  EXPECT_EQ((Arc{{0, 0}, {10, 10}, 0, std::nan(""), 0}.cubic_count(0.1)), 1u);
  EXPECT_EQ((Arc{{0, 0}, {10, 10}, 0, 0, 0}.cubic_count(0.1)), 0u);
}

TEST(Arc, EllipseRadiiRunAlongTheirAxes) {
  // A 10 px wide and 20 px tall corner ellipse traced from the left to the top.
  const Arc arc{{10, 20}, {10, 20}, std::numbers::pi, std::numbers::pi / 2, 0};
  // Angle pi points left from the centre: x = 10 - 10 = 0 and y = 20. A quarter turn more reaches
  // (10, 20 - 20), the top, because y grows downwards.
  EXPECT_NEAR(arc.start_point().x, 0, 1e-12);
  EXPECT_NEAR(arc.start_point().y, 20, 1e-12);
  EXPECT_NEAR(arc.end_point().x, 10, 1e-12);
  EXPECT_NEAR(arc.end_point().y, 0, 1e-12);
}

TEST(RoundedRect, LimitsRadiiAndRunsClockwise) {
  // The corners are given in reverse to exercise the normalising. Half the shorter side is 25, so
  // 60 becomes 25, 10 stays and -3 becomes 0.
  const RoundedRect rr(Rect{100, 50, 0, 0}, RoundedRectRadii{60, 10, -3, 0});
  EXPECT_EQ(rr.rect(), (Rect{0, 0, 100, 50}));
  EXPECT_EQ(rr.radii(), (RoundedRectRadii{25, 10, 0, 0}));
  const BezPath path = to_path(rr, 0.25);
  const auto els = path.elements();
  // Stops the test before the elements are indexed if the outline is too short.
  ASSERT_GE(els.size(), 6u);
  EXPECT_EQ(els.front(), PathEl::move_to({25, 0}));
  // The top edge ends where the top right corner begins, at x = 100 - 10 = 90.
  EXPECT_EQ(els[1], PathEl::line_to({90, 0}));
  EXPECT_EQ(els.back(), PathEl::close_path());
  EXPECT_EQ(path.bounding_box(), (Rect{0, 0, 100, 50}));
  // Square corners are plain points of the outline.
  const BezPath square = to_path(RoundedRect(Rect{0, 0, 4, 2}, 0.0), 0.25);
  // The last corner is the top left one, so the outline returns to (0, 0) by a line before it is
  // closed.
  const std::vector<PathEl> expected{PathEl::move_to({0, 0}), PathEl::line_to({4, 0}), PathEl::line_to({4, 2}),
                                     PathEl::line_to({0, 2}),  PathEl::line_to({0, 0}), PathEl::close_path()};
  EXPECT_EQ(std::vector<PathEl>(square.elements().begin(), square.elements().end()), expected);
}

TEST(Circle, StartsAtAngleZeroAndCloses) {
  const Circle circle{{10, 10}, 8};
  const BezPath path = to_path(circle, 0.25);
  // Angle zero lies to the right of the centre: 10 + 8 = 18.
  EXPECT_EQ(path.elements().front(), PathEl::move_to({18, 10}));
  EXPECT_EQ(path.elements().back(), PathEl::close_path());
  EXPECT_LE(worst_circle_error(path, {10, 10}, 8), 0.25);
  const Rect box = path.bounding_box();
  EXPECT_NEAR(box.x0, 2, 0.25);
  EXPECT_NEAR(box.y1, 18, 0.25);
}

TEST(BezPath, BoundsFollowTheCurvesNotTheirControlPoints) {
  BezPath path;
  path.move_to({0, 0});
  // At t = 0.5 both control points weigh 3/8, and 3/8 * 10 + 3/8 * 10 = 7.5.
  path.curve_to({0, 10}, {10, 10}, {10, 0});  // peaks at y = 7.5
  // At t = 0.5 the control point weighs 1/2, and 1/2 * -10 = -5.
  path.quad_to({15, -10}, {20, 0});           // dips to y = -5
  const Rect box = path.bounding_box();
  EXPECT_DOUBLE_EQ(box.y1, 7.5);
  EXPECT_DOUBLE_EQ(box.y0, -5);
  EXPECT_DOUBLE_EQ(box.x1, 20);
  EXPECT_EQ(BezPath().bounding_box(), Rect{});
}

TEST(Types, BlobsSharePaintsBorrow) {
  const Blob a = Blob::from_vector({1, 2, 3});
  const Blob copy = a;
  const Blob b = Blob::from_vector({1, 2, 3});
  // A copy keeps the id and the very same bytes, while a blob built from equal contents gets an id
  // of its own.
  EXPECT_EQ(copy.id(), a.id());
  EXPECT_EQ(copy.data().data(), a.data().data());
  EXPECT_NE(b.id(), a.id());

  const Paint solid = Color{1, 0, 0, 1};
  EXPECT_EQ(*PaintRef(solid).solid(), (Color{1, 0, 0, 1}));
  const Paint gradient = Gradient::linear({0, 0}, {1, 1});
  // Equal addresses show that the reference points into the paint instead of holding a copy, so
  // the paint has to outlive it.
  EXPECT_EQ(PaintRef(gradient).gradient(), &std::get<Gradient>(gradient));
  const CustomPayload custom = CustomPayload::of(CustomPaint{7, 1, 2, 1.5});
  EXPECT_EQ(PaintRef(custom).custom()->custom_paint()->source_id, 7u);
  // A payload holding an int is not a custom paint, so the cast yields null.
  EXPECT_EQ((CustomPayload{std::make_shared<const std::any>(3)}.custom_paint()), nullptr);
}

}  // namespace
