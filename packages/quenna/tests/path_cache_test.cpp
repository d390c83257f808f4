// Path flattening and tessellation, checked at the level of points and vertices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "quenna/cache.h"

namespace {

using quenna::cache::BEVEL;
using quenna::cache::INNER_BEVEL;
using quenna::cache::PathCache;
using quenna::cache::PathPoint;
using quenna::cache::Vertex;
using quenna::context::Command;
using quenna::context::LineCap;
using quenna::context::LineJoin;
using quenna::context::Solidity;
using quenna::math::Point;

constexpr float dist_tol = 0.01f;
constexpr float tess_tol = 0.25f;

std::vector<Command> polygon(std::initializer_list<Point> points, bool close = true) {
  std::vector<Command> commands;
  for (const Point p : points) commands.push_back(commands.empty() ? Command::move_to(p) : Command::line_to(p));
  if (close) commands.push_back(Command::close());
  return commands;
}

std::vector<Command> operator+(std::vector<Command> a, const std::vector<Command>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Point> path_points(const PathCache& cache, std::size_t path) {
  std::vector<Point> out;
  const auto& p = cache.paths()[path];
  for (std::size_t i = 0; i < p.count; ++i) out.push_back({cache.points()[p.first + i].x, cache.points()[p.first + i].y});
  return out;
}

std::vector<Vertex> stroke_vertices(const PathCache& cache, std::size_t path) {
  const auto& p = cache.paths()[path];
  const auto v = cache.vertices();
  return {v.begin() + std::ptrdiff_t(p.stroke), v.begin() + std::ptrdiff_t(p.stroke + p.num_stroke)};
}

void expect_vertices(const std::vector<Vertex>& actual, const std::vector<Vertex>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-5) << "vertex " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-5) << "vertex " << i;
    EXPECT_FLOAT_EQ(actual[i].u, expected[i].u) << "vertex " << i;
    EXPECT_FLOAT_EQ(actual[i].v, expected[i].v) << "vertex " << i;
  }
}

TEST(Flatten, LoneMoveToBecomesAnEmptyClosedConvexPath) {
  PathCache cache;
  cache.flatten_paths(std::vector{Command::move_to({5, 5})}, dist_tol, tess_tol);
  ASSERT_EQ(cache.paths().size(), 1u);
  EXPECT_EQ(cache.paths()[0].count, 0u);
  EXPECT_TRUE(cache.paths()[0].closed);
  cache.expand_stroke(LineCap::Butt, LineJoin::Miter, 1, 1, 10, tess_tol);
  EXPECT_TRUE(cache.paths()[0].convex);
  EXPECT_EQ(cache.paths()[0].num_stroke, 2u);  // only the closing pair: no triangle
  cache.expand_fill(1, LineJoin::Miter, 2.4f, 1);
  EXPECT_EQ(cache.paths()[0].num_fill, 0u);
  EXPECT_EQ(cache.paths()[0].num_stroke, 2u);
}

TEST(Flatten, MergesPointsWithinTheTolerances) {
  PathCache cache;
  // A point 0.005 from its predecessor merges; a curve ending within tess_tol adds no point.
  const std::vector<Command> commands{Command::move_to({0, 0}), Command::line_to({10, 0}),
                                      Command::line_to({10.005f, 0}), Command::line_to({10, 10}),
                                      Command::bezier_to({10.05f, 10}, {10.1f, 10}, {10.1f, 10.1f})};
  cache.flatten_paths(commands, dist_tol, tess_tol);
  ASSERT_EQ(cache.paths()[0].count, 3u);
  EXPECT_FALSE(cache.paths()[0].closed);
  // An open path whose last point returns to its first is closed and drops the duplicate.
  cache.flatten_paths(polygon({{0, 0}, {10, 0}, {10, 10}, {0.001f, 0}}, false), dist_tol, tess_tol);
  EXPECT_EQ(cache.paths()[0].count, 3u);
  EXPECT_TRUE(cache.paths()[0].closed);
}

TEST(Flatten, WindingDoesNotDependOnDrawingDirection) {
  PathCache clockwise;
  PathCache anticlockwise;
  clockwise.flatten_paths(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), dist_tol, tess_tol);
  anticlockwise.flatten_paths(polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), dist_tol, tess_tol);
  // The same cycle of points (the reversed list starts at the other end).
  std::vector<Point> turned = path_points(clockwise, 0);
  std::rotate(turned.begin(), turned.end() - 1, turned.end());
  EXPECT_EQ(turned, path_points(anticlockwise, 0));
  EXPECT_EQ(turned, (std::vector<Point>{{0, 0}, {0, 10}, {10, 10}, {10, 0}}));
  EXPECT_EQ(clockwise.bounds(), (std::array<float, 4>{0, 0, 10, 10}));
}

TEST(Flatten, SubPathsKeepTheirSolidity) {
  const auto outer_cw = polygon({{0, 0}, {30, 0}, {30, 30}, {0, 30}});
  const auto inner_ccw = polygon({{10, 10}, {10, 20}, {20, 20}, {20, 10}});
  const auto inner_cw = polygon({{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  const auto area_sign = [](const PathCache& cache, std::size_t path) {
    const auto pts = path_points(cache, path);
    float area = 0;
    for (std::size_t i = 2; i < pts.size(); ++i) {
      area += (pts[i].x - pts[0].x) * (pts[i - 1].y - pts[0].y) - (pts[i - 1].x - pts[0].x) * (pts[i].y - pts[0].y);
    }
    return area > 0 ? 1 : -1;
  };
  struct Case {
    const char* name;
    std::vector<Command> commands;
    Solidity inner;
  };
  const std::vector<Case> cases{
      {"ring drawn both ways", outer_cw + inner_ccw, Solidity::Hole},
      {"both drawn one way", outer_cw + inner_cw, Solidity::Solid},
      {"hole given by command", outer_cw + inner_cw + std::vector{Command::winding(Solidity::Hole)}, Solidity::Hole},
      {"solid given by command", outer_cw + inner_ccw + std::vector{Command::winding(Solidity::Solid)},
       Solidity::Solid},
  };
  for (const Case& c : cases) {
    PathCache cache;
    cache.flatten_paths(c.commands, dist_tol, tess_tol);
    ASSERT_EQ(cache.paths().size(), 2u) << c.name;
    EXPECT_EQ(cache.paths()[0].solidity, Solidity::Solid) << c.name;
    EXPECT_EQ(cache.paths()[1].solidity, c.inner) << c.name;
    // Solid paths run anticlockwise on screen (positive area), holes clockwise.
    EXPECT_EQ(area_sign(cache, 0), 1) << c.name;
    EXPECT_EQ(area_sign(cache, 1), c.inner == Solidity::Solid ? 1 : -1) << c.name;
  }
}

TEST(Flatten, CurvesFollowTheTessellationTolerance) {
  // A quarter circle of radius 100 as one cubic.
  constexpr float k = 0.5522847f * 100;
  const std::vector<Command> arc{Command::move_to({100, 0}), Command::bezier_to({100, k}, {k, 100}, {0, 100})};
  // The flatness test compares squared distances with tess_tol times the squared chord, so the
  // curve stays within √tess_tol of its chords; subdivision halves, so the count grows in steps.
  std::size_t previous = 0;
  for (const float tolerance : {4.0f, 0.25f, 0.015625f}) {
    PathCache cache;
    cache.flatten_paths(arc, dist_tol, tolerance);
    auto pts = path_points(cache, 0);
    EXPECT_GT(pts.size(), previous) << tolerance;
    previous = pts.size();
    // An open path is oriented like a closed one: this arc runs clockwise, so it is reversed.
    EXPECT_EQ(pts.front(), (Point{0, 100}));
    EXPECT_EQ(pts.back(), (Point{100, 0}));
    for (std::size_t i = 1; i < pts.size(); ++i) {
      const float mx = (pts[i].x + pts[i - 1].x) / 2;
      const float my = (pts[i].y + pts[i - 1].y) / 2;
      EXPECT_LT(100 - std::hypot(mx, my), std::sqrt(tolerance)) << tolerance;
    }
  }
}

TEST(Joins, MiterLimitDecidesTheBevel) {
  struct Case {
    float angle_degrees;  // interior angle at the corner
    bool bevelled;
  };
  for (const Case c : {Case{10, true}, Case{90, false}, Case{170, false}}) {
    const float a = c.angle_degrees * std::numbers::pi_v<float> / 180;
    PathCache cache;
    cache.flatten_paths(polygon({{0, 0}, {100, 0}, {100 - 100 * std::cos(a), 100 * std::sin(a)}}, false), dist_tol,
                        tess_tol);
    cache.calculate_joins(2, LineJoin::Miter, 10);
    EXPECT_EQ((cache.points()[1].flags & BEVEL) != 0, c.bevelled) << c.angle_degrees;
  }
}

TEST(Joins, RoundAndBevelJoinsTooFlatToShowAreMitred) {
  // The mitre of a turn θ stands w·(1 − cos²(θ/2)) / cos(θ/2) beyond the bevel; below the
  // tessellation tolerance (0.25) the joins look alike and the mitre's two vertices do.
  struct Case {
    float turn_degrees;
    float half_width;
    bool bevelled;
  };
  for (const LineJoin join : {LineJoin::Round, LineJoin::Bevel}) {
    for (const Case c : {Case{2, 2, false}, Case{20, 2, false}, Case{50, 2, true}, Case{20, 16, true}, Case{90, 0.5f, true}}) {
      const float a = c.turn_degrees * std::numbers::pi_v<float> / 180;
      PathCache cache;
      cache.flatten_paths(polygon({{0, 0}, {100, 0}, {100 + 100 * std::cos(a), 100 * std::sin(a)}}, false), dist_tol,
                          tess_tol);
      cache.expand_stroke(LineCap::Butt, join, c.half_width, 0, 10, tess_tol);
      EXPECT_EQ((cache.points()[1].flags & BEVEL) != 0, c.bevelled) << int(join) << " " << c.turn_degrees;
      if (!c.bevelled) {
        EXPECT_EQ(cache.paths()[0].num_stroke, 4u + 2 + 4) << int(join) << " " << c.turn_degrees;
      }
    }
  }
}

TEST(Stroke, StraightOpenLineWithButtCaps) {
  PathCache cache;
  cache.flatten_paths(polygon({{0, 0}, {10, 0}}, false), dist_tol, tess_tol);
  // Without antialiasing: the half-width is unchanged and every u is the centre.
  cache.expand_stroke(LineCap::Butt, LineJoin::Miter, 2, 0, 10, tess_tol);
  expect_vertices(stroke_vertices(cache, 0), {{0, -2, 0.5f, 0}, {0, 2, 0.5f, 0}, {0, -2, 0.5f, 1}, {0, 2, 0.5f, 1},
                                              {10, -2, 0.5f, 1}, {10, 2, 0.5f, 1}, {10, -2, 0.5f, 0}, {10, 2, 0.5f, 0}});
  // With a one-pixel fringe the caps fade out over the last pixel.
  cache.expand_stroke(LineCap::Butt, LineJoin::Miter, 2, 1, 10, tess_tol);
  expect_vertices(stroke_vertices(cache, 0),
                  {{-0.5f, -2.5f, 0, 0}, {-0.5f, 2.5f, 1, 0}, {0.5f, -2.5f, 0, 1}, {0.5f, 2.5f, 1, 1},
                   {9.5f, -2.5f, 0, 1}, {9.5f, 2.5f, 1, 1}, {10.5f, -2.5f, 0, 0}, {10.5f, 2.5f, 1, 0}});
}

TEST(Stroke, SquareCapsExtendHalfTheWidthRoundCapsCurve) {
  PathCache cache;
  cache.flatten_paths(polygon({{0, 0}, {10, 0}}, false), dist_tol, tess_tol);
  cache.expand_stroke(LineCap::Square, LineJoin::Miter, 2, 0, 10, tess_tol);
  const auto square = stroke_vertices(cache, 0);
  ASSERT_EQ(square.size(), 8u);
  EXPECT_FLOAT_EQ(square.front().x, -2);
  EXPECT_FLOAT_EQ(square.back().x, 12);

  // Half-width 0.5 at tolerance 0.25: each half circle in two steps, (2·2 + 2) vertices a cap.
  cache.expand_stroke(LineCap::Round, LineJoin::Miter, 0.5f, 0, 10, tess_tol);
  EXPECT_EQ(stroke_vertices(cache, 0).size(), 12u);
  // A wider round cap reaches one half-width beyond each end point.
  cache.expand_stroke(LineCap::Round, LineJoin::Miter, 4, 0, 10, tess_tol);
  float min_x = 1e9f, max_x = -1e9f;
  for (const Vertex& v : stroke_vertices(cache, 0)) min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
  EXPECT_NEAR(min_x, -4, 1e-5);
  EXPECT_NEAR(max_x, 14, 1e-5);
}

TEST(Stroke, JoinsEmitTheirVertexCounts) {
  // A closed square: four right-angled corners.
  const auto square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  struct Case {
    LineJoin join;
    std::size_t vertices;
  };
  // Miter: two vertices a corner; bevel: eight; round: 4 + 2n with n = ceil(½·ncap) for a quarter
  // turn, ncap = ceil(π / (2·acos(4 / 4.25))) = 5 for half-width 4 at tolerance 0.25, so n = 3.
  // Each adds the closing pair.
  for (const Case c : {Case{LineJoin::Miter, 4 * 2 + 2}, Case{LineJoin::Bevel, 4 * 8 + 2},
                       Case{LineJoin::Round, 4 * (4 + 2 * 3) + 2}}) {
    PathCache cache;
    cache.flatten_paths(square, dist_tol, tess_tol);
    cache.expand_stroke(LineCap::Butt, c.join, 4, 0, 10, tess_tol);
    EXPECT_EQ(cache.paths()[0].num_stroke, c.vertices) << int(c.join);
    EXPECT_LE(cache.paths()[0].stroke + cache.paths()[0].num_stroke, cache.vertices().size());
  }
  // A stroke wider than the square's sides: every corner is an inner bevel too.
  PathCache cache;
  cache.flatten_paths(polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), dist_tol, tess_tol);
  cache.expand_stroke(LineCap::Butt, LineJoin::Miter, 4, 0, 10, tess_tol);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(cache.points()[i].flags & INNER_BEVEL, 0) << i;
}

TEST(Fill, ConvexPathGetsHalfAFringe) {
  const auto square = polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}});  // anticlockwise: kept as drawn
  PathCache cache;
  cache.flatten_paths(square, dist_tol, tess_tol);
  cache.expand_fill(1, LineJoin::Miter, 2.4f, 1);
  ASSERT_TRUE(cache.paths()[0].convex);
  // The fill is inset by half a pixel; the fringe runs from there (u 0.5) to half a pixel outside (u 1).
  const auto& path = cache.paths()[0];
  EXPECT_EQ(path.num_fill, 4u);
  EXPECT_EQ(cache.vertices()[path.fill], (Vertex{0.5f, 0.5f, 0.5f, 1}));
  const auto fringe = stroke_vertices(cache, 0);
  ASSERT_EQ(fringe.size(), 10u);
  EXPECT_EQ(fringe[0], (Vertex{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(fringe[1], (Vertex{-0.5f, -0.5f, 1, 1}));
  EXPECT_EQ(fringe[8], (Vertex{0.5f, 0.5f, 0.5f, 1}));

  // Two paths: the fringe starts a pixel and a half inside with u 0.
  cache.flatten_paths(square + polygon({{20, 0}, {20, 10}, {30, 10}, {30, 0}}), dist_tol, tess_tol);
  cache.expand_fill(1, LineJoin::Miter, 2.4f, 1);
  EXPECT_EQ(stroke_vertices(cache, 0)[0], (Vertex{1.5f, 1.5f, 0, 1}));
  EXPECT_EQ(stroke_vertices(cache, 0)[1], (Vertex{-0.5f, -0.5f, 1, 1}));

  // Without antialiasing the fill range is the points themselves and there is no fringe.
  cache.flatten_paths(square, dist_tol, tess_tol);
  cache.expand_fill(0, LineJoin::Miter, 2.4f, 1);
  EXPECT_EQ(cache.paths()[0].num_stroke, 0u);
  EXPECT_EQ(cache.vertices()[cache.paths()[0].fill], (Vertex{0, 0, 0.5f, 1}));
}

TEST(Fill, StarDrawnInOneStrokeIsNotConvex) {
  // Every turn of a five-pointed star drawn in one stroke goes the same way, but it winds around
  // twice; a pentagon winds once. Either way round.
  const float pi = std::numbers::pi_v<float>;
  for (const bool clockwise : {false, true}) {
    for (const int step : {1, 2}) {
      std::vector<Point> corners;
      for (int i = 0; i < 5; ++i) {
        const float a = float(i * step % 5) * 2 * pi / 5 * (clockwise ? -1.0f : 1.0f);
        corners.push_back({50 + 40 * std::sin(a), 50 - 40 * std::cos(a)});
      }
      std::vector<Command> commands;
      for (const Point p : corners) commands.push_back(commands.empty() ? Command::move_to(p) : Command::line_to(p));
      commands.push_back(Command::close());
      PathCache cache;
      cache.flatten_paths(commands, dist_tol, tess_tol);
      cache.expand_fill(0, LineJoin::Miter, 2.4f, 1);
      EXPECT_EQ(cache.paths()[0].convex, step == 1) << step << " " << clockwise;
    }
  }
}

TEST(Fill, ConcavePathIsNotConvex) {
  PathCache cache;
  cache.flatten_paths(polygon({{0, 0}, {10, 0}, {5, 3}, {10, 10}, {0, 10}}), dist_tol, tess_tol);
  cache.expand_fill(0, LineJoin::Miter, 2.4f, 1);
  EXPECT_FALSE(cache.paths()[0].convex);
  EXPECT_EQ(cache.paths()[0].num_fill, 5u);
}

// The dashes of the prepared paths: each as its first and last point.
std::vector<std::pair<Point, Point>> dashes_of(const PathCache& cache) {
  std::vector<std::pair<Point, Point>> out;
  for (std::size_t i = 0; i < cache.paths().size(); ++i) {
    const std::vector<Point> points = path_points(cache, i);
    if (!points.empty()) out.push_back({points.front(), points.back()});
  }
  return out;
}

void expect_dashes(const PathCache& cache, const std::vector<std::pair<Point, Point>>& expected) {
  const auto got = dashes_of(cache);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first.x, expected[i].first.x, 1e-3) << "dash " << i;
    EXPECT_NEAR(got[i].first.y, expected[i].first.y, 1e-3) << "dash " << i;
    EXPECT_NEAR(got[i].second.x, expected[i].second.x, 1e-3) << "dash " << i;
    EXPECT_NEAR(got[i].second.y, expected[i].second.y, 1e-3) << "dash " << i;
  }
}

TEST(Dash, EachSubPathIsCutFromItsStartAtTheOffset) {
  const std::vector<float> pattern{10, 5};
  struct Case {
    float offset;
    std::vector<std::pair<Point, Point>> dashes;
  };
  // Along (0, 0) to (40, 0), then a second sub-path (0, 10) to (12, 10) that starts the pattern anew.
  for (const Case& c : {Case{0, {{{0, 0}, {10, 0}}, {{15, 0}, {25, 0}}, {{30, 0}, {40, 0}}, {{0, 10}, {10, 10}}}},
                        Case{12, {{{3, 0}, {13, 0}}, {{18, 0}, {28, 0}}, {{33, 0}, {40, 0}}, {{3, 10}, {12, 10}}}},
                        // A negative offset counts back from the end of the pattern: -12 is 3.
                        Case{-12, {{{0, 0}, {7, 0}}, {{12, 0}, {22, 0}}, {{27, 0}, {37, 0}}, {{0, 10}, {7, 10}}}},
                        Case{150 + 12, {{{3, 0}, {13, 0}}, {{18, 0}, {28, 0}}, {{33, 0}, {40, 0}}, {{3, 10}, {12, 10}}}}}) {
    PathCache cache;
    cache.flatten_paths(polygon({{0, 0}, {20, 0}, {40, 0}}, false) + polygon({{0, 10}, {12, 10}}, false), dist_tol,
                        tess_tol, false);
    cache.prepare_stroke(pattern, c.offset, {1, 0}, dist_tol);
    SCOPED_TRACE(c.offset);
    expect_dashes(cache, c.dashes);
    // A dash across a corner of the line keeps the corner.
    if (c.offset == 0) {
      EXPECT_EQ(cache.paths()[1].count, 3u);
    }
  }
}

TEST(Dash, DashesOfNoLengthAreDotsAlongThePath) {
  PathCache cache;
  cache.flatten_paths(polygon({{0, 0}, {0, 25}}, false), dist_tol, tess_tol, false);
  const std::vector<float> dots{0, 10};
  cache.prepare_stroke(dots, 0, {1, 0}, dist_tol);
  ASSERT_EQ(cache.paths().size(), 3u);  // at 0, 10 and 20
  for (std::size_t i = 0; i < 3; ++i) {
    const PathPoint& p = cache.points()[cache.paths()[i].first];
    EXPECT_EQ(cache.paths()[i].count, 1u);
    EXPECT_FLOAT_EQ(p.y, float(i * 10));
    EXPECT_FLOAT_EQ(p.dy, 1);  // facing along the path
  }
  // Round caps draw each as a circle, butt caps not at all.
  cache.expand_stroke(LineCap::Round, LineJoin::Miter, 2, 0, 10, tess_tol);
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
  for (const Vertex& v : stroke_vertices(cache, 1)) {
    min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
    min_y = std::min(min_y, v.y), max_y = std::max(max_y, v.y);
  }
  EXPECT_NEAR(min_x, -2, 1e-5);
  EXPECT_NEAR(max_x, 2, 1e-5);
  EXPECT_NEAR(min_y, 8, 0.3);  // a polygon of few steps round the circle
  EXPECT_NEAR(max_y, 12, 0.3);
  cache.expand_stroke(LineCap::Butt, LineJoin::Miter, 2, 0, 10, tess_tol);
  EXPECT_EQ(cache.paths()[1].num_stroke, 0u);
}

TEST(Dash, ClosedPathsJoinTheirEndsOrStayWhole) {
  // A square of side 40 drawn from (0, 0): 160 long.
  const auto square = polygon({{0, 0}, {40, 0}, {40, 40}, {0, 40}});
  PathCache cache;
  // 30 on, 10 off from 5 in: the dash running out at the end goes on across the start.
  const std::vector<float> pattern{30, 10};
  cache.flatten_paths(square, dist_tol, tess_tol, false);
  cache.prepare_stroke(pattern, 5, {1, 0}, dist_tol);
  expect_dashes(cache, {{{0, 5}, {25, 0}}, {{35, 0}, {40, 25}}, {{40, 35}, {15, 40}}, {{5, 40}, {0, 15}}});
  EXPECT_EQ(path_points(cache, 0)[1], (Point{0, 0}));  // through the start corner, with its join
  for (const auto& path : cache.paths()) EXPECT_FALSE(path.closed);
  // A pattern longer than the path leaves it whole and closed.
  const std::vector<float> long_dash{500, 10};
  cache.flatten_paths(square, dist_tol, tess_tol, false);
  cache.prepare_stroke(long_dash, 0, {1, 0}, dist_tol);
  ASSERT_EQ(cache.paths().size(), 1u);
  EXPECT_TRUE(cache.paths()[0].closed);
  EXPECT_EQ(cache.paths()[0].count, 4u);
}

TEST(Dash, PatternsTooFineOrInvalidDrawSolid) {
  // 1,000 pixels in dashes of a thousandth: half a million dashes, more than the bound.
  const std::vector<std::vector<float>> patterns{{0.001f, 0.001f}, {5}, {5, -1}, {0, 0}, {5, std::nanf("")}};
  for (const auto& pattern : patterns) {
    PathCache cache;
    cache.flatten_paths(polygon({{0, 0}, {1000, 0}}, false), dist_tol, tess_tol, false);
    cache.prepare_stroke(pattern, 0, {1, 0}, dist_tol);
    ASSERT_EQ(cache.paths().size(), 1u) << pattern.size();
    EXPECT_EQ(cache.paths()[0].count, 2u);
  }
  // The caller's own bound: 250 dashes where at most 100 may be cut.
  PathCache cache;
  cache.flatten_paths(polygon({{0, 0}, {1000, 0}}, false), dist_tol, tess_tol, false);
  cache.prepare_stroke(std::vector<float>{2, 2}, 0, {1, 0}, dist_tol, 100);
  EXPECT_EQ(cache.paths().size(), 1u);
  cache.prepare_stroke(std::vector<float>{2, 2}, 0, {1, 0}, dist_tol, 300);
  EXPECT_EQ(cache.paths().size(), 250u);
}

TEST(Stroke, SubPathsOfNoLengthAreDotsFacingTheirDirection) {
  // `M5 5 h0`, `M20 5 z` and a lone move, under a transform turned a quarter.
  const std::vector<Command> commands{Command::move_to({5, 5}),  Command::line_to({5, 5}),
                                      Command::move_to({20, 5}), Command::close(),
                                      Command::move_to({40, 5})};
  PathCache cache;
  cache.flatten_paths(commands, dist_tol, tess_tol, true);
  cache.prepare_stroke({}, 0, {0, 1}, dist_tol);
  ASSERT_EQ(cache.paths().size(), 3u);
  EXPECT_EQ(cache.paths()[0].count, 1u);
  EXPECT_EQ(cache.paths()[1].count, 1u);
  EXPECT_EQ(cache.paths()[2].count, 0u);
  // A square cap is a square of the stroke's width, turned with the direction.
  cache.expand_stroke(LineCap::Square, LineJoin::Miter, 2, 0, 10, tess_tol);
  for (std::size_t i = 0; i < 2; ++i) {
    float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f, max_y = -1e9f;
    for (const Vertex& v : stroke_vertices(cache, i)) {
      min_x = std::min(min_x, v.x), max_x = std::max(max_x, v.x);
      min_y = std::min(min_y, v.y), max_y = std::max(max_y, v.y);
    }
    const float cx = i == 0 ? 5 : 20;
    EXPECT_NEAR(min_x, cx - 2, 1e-5);
    EXPECT_NEAR(max_x, cx + 2, 1e-5);
    EXPECT_NEAR(min_y, 3, 1e-5);
    EXPECT_NEAR(max_y, 7, 1e-5);
  }
  EXPECT_EQ(cache.paths()[2].num_stroke, 2u);  // the lone move: only the closing pair
}

}  // namespace
