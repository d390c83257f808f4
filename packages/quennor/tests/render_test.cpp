// The vector context drawn by the GPU back end into real pixels on a headless Mesa context (EGL
// surfaceless). Aliased fills, images and scissors are compared with pictures computed here;
// antialiased shapes, gradients and glyphs with committed expected images.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "quenna_test_fonts/font_files.h"
#include "quennor_render_test_support/golden.h"
#include "quenna/context.h"
#include "quennor/renderer.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using namespace quenna::context;
using quenna::math::Point;
using quenna::math::Transform;
using quennor::nvgimpl::Renderer;
using quennor::nvgimpl::RendererCtx;
using tarnel_egl_test_support::HeadlessGl;
using tarnel_egl_test_support::Image;
using tarnel_egl_test_support::Rgba;

using Polygon = std::vector<Point>;

// The non-zero winding number of the polygons at a point, for the pictures computed here.
int winding(const std::vector<Polygon>& polygons, float px, float py) {
  // Casts a ray from the point towards +x and adds up the edges that cross it: +1 for an edge
  // running down the screen, -1 for one running up. A point in `outer` alone gets 1; in its
  // reversed `hole` it gets 1 - 1 = 0.
  int w = 0;
  for (const Polygon& poly : polygons) {
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Point a = poly[i];
      // The modulo joins the last corner back to the first, so polygons are listed without
      // repeating their starting point.
      const Point b = poly[(i + 1) % poly.size()];
      const float side = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
      // The height test is half-open (a.y <= py < b.y), so a corner lying exactly on the ray
      // counts for one of its two edges and not both. The sign of `side` keeps only edges to the
      // right of the point.
      if (a.y <= py && b.y > py && side > 0) w += 1;
      if (a.y > py && b.y <= py && side < 0) w -= 1;
    }
  }
  return w;
}

// Holds one headless target with the renderer and vector context on top of it. A test calls start,
// draws, then calls finish once to get the pixels; ctx and the drawing helpers dereference members
// that only start fills.
class Render : public testing::Test {
 protected:
  // Returns void because the ASSERT macros need that. It ends by opening a frame on the black
  // background, so a test can draw at once. With the default ratio of 1, which the tests here all
  // use, one drawing unit is one pixel.
  void start(std::uint32_t width, std::uint32_t height, float ratio = 1.0f) {
    auto headless = HeadlessGl::create(width, height);
    ASSERT_TRUE(headless.has_value()) << headless.error();
    gl = std::move(*headless);
    // The size callbacks capture `this` and look up `gl` when called, so they report the size of
    // whichever target is current. `ratio` is captured by value because the parameter is gone once
    // start returns.
    backend = std::make_unique<tarnel::graphics::gl::GlContext>([this] { return gl->drawable_size(); });
    auto created = Renderer::create(*backend, {[this] { return gl->drawable_size(); }, [ratio] { return ratio; }});
    ASSERT_TRUE(created) << quenna::errors::to_string(created.error());
    renderer.emplace(std::move(*created));
    auto c = ctx();
    auto made = Context::create(c);
    ASSERT_TRUE(made);
    context.emplace(std::move(*made));
    begin(background);
  }

  // The clear is a pass of its own, ended before the context's frame begins, so everything drawn
  // later lands on the clear colour. A test may call this again before drawing to get another
  // background.
  void begin(Color clear) {
    backend->begin_default_pass(tarnel::graphics::PassAction::clear(
        tarnel::graphics::Color{clear.r, clear.g, clear.b, clear.a}, std::nullopt, 0));
    backend->end_render_pass();
    auto c = ctx();
    ASSERT_TRUE(context->begin_frame(c, std::nullopt));
  }

  // The order matters: the context's drawing is flushed, the back end's frame is committed, and
  // only then are pixels read. EXPECT is used since ASSERT cannot stand in a function that returns
  // a value.
  Image finish() {
    auto c = ctx();
    EXPECT_TRUE(c.flush());
    backend->commit_frame();
    return gl->read_pixels();
  }

  RendererCtx ctx() { return RendererCtx(*renderer, *backend); }

  // Makes each polygon a closed subpath of a single path, so that their windings combine and one
  // can cut a hole in another. Every polygon needs at least one point, as poly[0] is read
  // unchecked.
  void path(const std::vector<Polygon>& polygons) {
    context->begin_path();
    for (const Polygon& poly : polygons) {
      context->append_command(Command::move_to(poly[0]));
      for (std::size_t i = 1; i < poly.size(); ++i) context->append_command(Command::line_to(poly[i]));
      context->close_path();
    }
  }

  void fill(const std::vector<Polygon>& polygons, Color color) {
    path(polygons);
    context->set_fill_paint(Paint::color(color));
    auto c = ctx();
    ASSERT_TRUE(context->fill(c));
  }

  void expect_golden(const Image& image, const std::string& name) {
    // The comparison returns a description of the mismatch, empty when the image matches, which
    // becomes the failure message.
    const std::string problem = quennor_test::compare_with_golden(image, QUENNOR_GOLDEN, name);
    EXPECT_TRUE(problem.empty()) << problem;
  }

  static constexpr Color background{0, 0, 0, 1};
  // Each member relies on those declared before it. Members are destroyed in reverse order, so at
  // the end of a test the context and renderer go before the back end, and the GL target goes
  // last.
  std::unique_ptr<HeadlessGl> gl;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend;
  std::optional<Renderer> renderer;
  std::optional<Context> context;
};

// The explicit casts are needed because brace initialisation refuses to narrow an int. Callers
// pass 0 to 255; a larger value would wrap.
Rgba rgba(int r, int g, int b, int a = 255) { return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)}; }

TEST_F(Render, AliasedFillsCoverTheNonZeroWinding) {
  start(96, 64);
  context->shape_antialias(false);
  // No horizontal or vertical edge in this test falls on a pixel centre (n + 0.5), so coverage
  // does not hang on a tie rule. This square covers the centres 4.5 to 28.5, that is pixels 4 to
  // 28 each way.
  const Polygon square{{4.3f, 4.3f}, {28.7f, 4.3f}, {28.7f, 28.7f}, {4.3f, 28.7f}};
  const Polygon chevron{{34.3f, 4.3f}, {60.7f, 4.3f}, {46.9f, 17.3f}, {60.7f, 30.2f}, {34.3f, 30.2f}};
  const Polygon outer{{66.3f, 4.3f}, {92.7f, 4.3f}, {92.7f, 30.7f}, {66.3f, 30.7f}};           // clockwise
  const Polygon hole{{74.2f, 12.2f}, {74.2f, 22.6f}, {84.6f, 22.6f}, {84.6f, 12.2f}};          // anticlockwise
  // Wound like `outer2`, so points inside both have winding 2. That is still non-zero, and the
  // inner square must stay filled rather than become a hole.
  const Polygon same_way{{74.2f, 44.2f}, {84.6f, 44.2f}, {84.6f, 54.6f}, {74.2f, 54.6f}};      // clockwise
  const Polygon outer2{{66.3f, 36.3f}, {92.7f, 36.3f}, {92.7f, 62.7f}, {66.3f, 62.7f}};
  const Polygon star{{16.3f, 34.3f}, {20.1f, 45.2f}, {30.7f, 45.6f}, {22.4f, 51.9f}, {25.3f, 62.4f},
                     {16.3f, 56.2f}, {7.3f, 62.4f}, {10.2f, 51.9f}, {1.9f, 45.6f}, {12.5f, 45.2f}};
  // Two overlapping squares drawn the same way round, filled even-odd: the overlap stays empty.
  const Polygon left{{34.3f, 36.3f}, {52.7f, 36.3f}, {52.7f, 54.7f}, {34.3f, 54.7f}};
  // The overlap, x 42.2 to 52.7 and y 44.2 to 54.7, has winding 2, which is even and so left
  // empty.
  const Polygon right{{42.2f, 44.2f}, {60.6f, 44.2f}, {60.6f, 62.6f}, {42.2f, 62.6f}};
  // A non-zero fill drawn over part of it afterwards finds the stencil clean.
  const Polygon later{{56.2f, 40.2f}, {62.6f, 40.2f}, {62.6f, 48.6f}, {56.2f, 48.6f}};
  struct Shape {
    std::vector<Polygon> polygons;
    Color color;
    FillRule rule = FillRule::NonZero;
  };
  // The order is the painting order, and the check below depends on it: `later` must come after
  // the even-odd pair it partly covers.
  const std::vector<Shape> shapes{{{square}, {1, 0, 0, 1}},
                                  {{chevron}, {0, 1, 0, 1}},
                                  {{outer, hole}, {0, 0, 1, 1}},
                                  {{outer2, same_way}, {1, 1, 0, 1}},
                                  {{star}, {1, 0, 1, 1}},
                                  {{left, right}, {0, 1, 1, 1}, FillRule::EvenOdd},
                                  {{later}, {1, 1, 1, 1}}};
  for (const Shape& shape : shapes) {
    path(shape.polygons);
    context->set_fill_paint(Paint::color(shape.color));
    auto c = ctx();
    ASSERT_TRUE(context->fill(c, shape.rule));
  }
  const Image image = finish();

  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      Rgba expected = rgba(0, 0, 0);
      // Later shapes overwrite earlier ones, as on the target. This works without blending because
      // all the colours are opaque, and their channels are 0 or 1, so scaling by 255 is exact.
      for (const Shape& shape : shapes) {
        const int w = winding(shape.polygons, float(x) + 0.5f, float(y) + 0.5f);
        // Comparing the remainder with 0 rather than 1 also handles negative windings, where -1 %
        // 2 is -1.
        if (shape.rule == FillRule::NonZero ? w != 0 : w % 2 != 0) {
          expected = rgba(int(shape.color.r * 255), int(shape.color.g * 255), int(shape.color.b * 255));
        }
      }
      ASSERT_EQ(image.pixel(x, y), expected) << "pixel (" << x << ", " << y << ")";
    }
  }
}

TEST_F(Render, AliasedCurvedFillsCoverTheCentresTheyWindAround) {
  // Finely flattened circles, rounded rectangles and a ring at fractional positions: the many tiny
  // steps of their outlines are what the back end thins out, and no pixel may change by it.
  start(128, 96);
  context->shape_antialias(false);
  // Appends a quarter turn of steps + 1 points, both ends included. With y pointing down, growing
  // angles run clockwise on the screen. Neighbouring quarters of a circle therefore repeat their
  // shared point, which adds edges of about zero length to the outline.
  const auto arc_points = [](Polygon& poly, float cx, float cy, float r, float from, int steps) {
    for (int i = 0; i <= steps; ++i) {
      const float a = from + float(i) * 1.5707964f / float(steps);
      poly.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
  };
  const auto circle = [&](float cx, float cy, float r, int steps) {
    Polygon poly;
    for (int q = 0; q < 4; ++q) arc_points(poly, cx, cy, r, float(q) * 1.5707964f, steps);
    return poly;
  };
  // The four corner arcs follow one another clockwise, and the joins between them form the
  // straight sides. The radius used below is at most 2.4 + 3 = 5.4, under half the height of 13.9,
  // so the arcs never overlap.
  const auto rounded = [&](float x0, float y0, float x1, float y1, float r) {
    Polygon poly;
    arc_points(poly, x1 - r, y1 - r, r, 0, 4);
    arc_points(poly, x0 + r, y1 - r, r, 1.5707964f, 4);
    arc_points(poly, x0 + r, y0 + r, r, 3.1415927f, 4);
    arc_points(poly, x1 - r, y0 + r, r, 4.712389f, 4);
    return poly;
  };
  std::vector<std::vector<Polygon>> shapes;
  // Lays out four rows of six cells, with circles, rounded rectangles and rings taking turns. The
  // shapes fit inside their 20.7 by 22.9 cells, so none overlaps another; the fractional offsets
  // put each at a different position against the pixel grid.
  for (int i = 0; i < 24; ++i) {
    const float x = 3.37f + float(i % 6) * 20.7f;
    const float y = 4.13f + float(i / 6) * 22.9f;
    if (i % 3 == 0) shapes.push_back({circle(x + 8, y + 8, 2.6f + float(i % 5) * 1.3f, 6 + i % 4)});
    if (i % 3 == 1) shapes.push_back({rounded(x, y, x + 17.3f, y + 13.9f, 2.4f + float(i % 4))});
    if (i % 3 == 2) {
      Polygon hole = circle(x + 8.4f, y + 8.4f, 3.3f, 5);
      // Reversing the inner circle gives it winding -1, which cancels the outer circle's +1 and
      // opens the ring.
      std::reverse(hole.begin(), hole.end());
      shapes.push_back({circle(x + 8.4f, y + 8.4f, 7.9f, 7), hole});
    }
  }
  for (const std::vector<Polygon>& shape : shapes) fill(shape, {1, 1, 1, 1});
  const Image image = finish();

  // Distance from a point to the nearest edge of the shapes.
  const auto edge_distance = [&](float px, float py) {
    float nearest = 1e9f;
    for (const std::vector<Polygon>& shape : shapes) {
      for (const Polygon& poly : shape) {
        for (std::size_t i = 0; i < poly.size(); ++i) {
          const Point a = poly[i];
          const Point b = poly[(i + 1) % poly.size()];
          const float dx = b.x - a.x, dy = b.y - a.y;
          // Projects the point onto the edge's line and clamps to 0..1, so beyond either end the
          // distance is taken to the end point instead of the endless line.
          const float t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
          nearest = std::min(nearest, std::hypot(px - a.x - t * dx, py - a.y - t * dy));
        }
      }
    }
    return nearest;
  };
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      if (edge_distance(cx, cy) < 0.01f) continue;  // on an edge the rasteriser's rule decides
      bool covered = false;
      // The shapes are disjoint and all white, so being inside any one of them is enough.
      for (const std::vector<Polygon>& shape : shapes) covered = covered || winding(shape, cx, cy) != 0;
      ASSERT_EQ(image.pixel(x, y), covered ? rgba(255, 255, 255) : rgba(0, 0, 0)) << "pixel (" << x << ", " << y << ")";
    }
  }
}

TEST_F(Render, ShapesBeyondABatchAreDrawnWhole) {
  // Shapes of more vertices than one batch's 16-bit indices address, every vertex reaching a pixel
  // centre (so that none is thinned out), drawn over several batches.
  start(160, 316);
  context->shape_antialias(false);
  // A diamond around each pixel centre of the top 140 rows but a pattern of holes: 71,680 corners.
  const auto hole = [](std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 3) % 5 == 0; };
  std::vector<Polygon> diamonds;
  for (std::uint32_t y = 0; y < 140; ++y) {
    for (std::uint32_t x = 0; x < 160; ++x) {
      if (hole(x, y)) continue;
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      // A reach of 0.4 covers the diamond's own pixel centre but stays 0.6 short of the
      // neighbouring ones, so each diamond colours exactly one pixel.
      diamonds.push_back({{cx, cy - 0.4f}, {cx + 0.4f, cy}, {cx, cy + 0.4f}, {cx - 0.4f, cy}});
    }
  }
  fill(diamonds, {1, 0, 0, 1});
  // A convex polygon of 30,000 corners on a circle (radius 55 around (60.3, 202.3)).
  Polygon circle;
  for (int i = 0; i < 30000; ++i) {
    // Angles are computed in double and narrowed only at the end: neighbouring corners are just 55
    // * 2π / 30000, about 0.0115 pixels, apart.
    const double a = double(i) * 2 * 3.141592653589793 / 30000;
    circle.push_back({float(60.3 + 55 * std::cos(a)), float(202.3 + 55 * std::sin(a))});
  }
  fill({circle}, {0, 1, 0, 1});
  // A serpentine stroke whose straight runs are cut every 0.015 pixels: 84,000 vertices; beside
  // it (80 pixels on) the same serpentine with its corners alone.
  for (const auto& [dx, step] : {std::pair{0.0f, 0.015f}, std::pair{80.0f, 0.0f}}) {
    Polygon corners;
    for (int k = 0; k < 8; ++k) {
      const float y = 264.3f + float(k) * 6.5f;
      // Odd runs go from right to left, so the end of one run sits directly above the start of the
      // next and the joining pieces are vertical.
      const float x0 = dx + (k % 2 ? 74.7f : 4.3f), x1 = dx + (k % 2 ? 4.3f : 74.7f);
      corners.push_back({x0, y});
      corners.push_back({x1, y});
    }
    context->begin_path();
    context->append_command(Command::move_to(corners[0]));
    for (std::size_t i = 1; i < corners.size(); ++i) {
      const Point a = corners[i - 1], b = corners[i];
      const float length = std::hypot(b.x - a.x, b.y - a.y);
      // A run of 70.4 pixels gets int(70.4 / 0.015) = 4693 cuts and a 6.5 pixel joining piece gets
      // 433. A step of 0 means one cut, straight to the next corner, and avoids dividing by zero.
      const int cuts = step > 0 ? int(length / step) : 1;
      for (int c = 1; c <= cuts; ++c) {
        const float t = float(c) / float(cuts);
        context->append_command(Command::line_to({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}));
      }
    }
    context->stroke_width(3);
    context->set_stroke_paint(Paint::color({1, 1, 0, 1}));
    auto c = ctx();
    ASSERT_TRUE(context->stroke(c));
  }
  const Image image = finish();
  for (std::uint32_t y = 0; y < 140; ++y) {
    for (std::uint32_t x = 0; x < 160; ++x) {
      ASSERT_EQ(image.pixel(x, y), hole(x, y) ? rgba(0, 0, 0) : rgba(255, 0, 0)) << "pixel (" << x << ", " << y << ")";
    }
  }
  for (std::uint32_t y = 144; y < 260; ++y) {
    for (std::uint32_t x = 0; x < 120; ++x) {
      // The distance to the centre can stand in for the winding here: with 30,000 corners the
      // polygon strays from the true circle by well under a thousandth of a pixel, far inside the
      // 0.01 margin skipped below.
      const float d = std::hypot(float(x) + 0.5f - 60.3f, float(y) + 0.5f - 202.3f);
      if (std::abs(d - 55) < 0.01f) continue;
      ASSERT_EQ(image.pixel(x, y), d < 55 ? rgba(0, 255, 0) : rgba(0, 0, 0)) << "pixel (" << x << ", " << y << ")";
    }
  }
  // Without this check the comparison below would also pass if both serpentines were missing. The
  // first run is centred on y = 264.3 and 3 wide, so it covers this pixel.
  EXPECT_EQ(image.pixel(40, 264), rgba(255, 255, 0));
  for (std::uint32_t y = 260; y < 316; ++y) {
    for (std::uint32_t x = 0; x < 80; ++x) {
      ASSERT_EQ(image.pixel(x, y), image.pixel(x + 80, y)) << "pixel (" << x << ", " << y << ")";
    }
  }
}

TEST_F(Render, AntialiasedFills) {
  start(96, 40);
  fill({{{4.3f, 4.3f}, {28.7f, 8.1f}, {24.2f, 34.9f}, {6.1f, 30.5f}}}, {1, 0.5f, 0, 1});
  fill({{{34.3f, 4.3f}, {60.7f, 4.3f}, {47.3f, 17.7f}, {60.7f, 34.2f}, {34.3f, 34.2f}}}, {0, 1, 0, 1});
  fill({{{66.3f, 4.3f}, {92.7f, 4.3f}, {92.7f, 34.7f}, {66.3f, 34.7f}},
        {{74.2f, 12.2f}, {74.2f, 26.6f}, {84.6f, 26.6f}, {84.6f, 12.2f}}},
       {0.2f, 0.4f, 1, 0.75f});
  const Image image = finish();
  EXPECT_EQ(image.pixel(79, 19), rgba(0, 0, 0));  // inside the hole
  // Between the outer edge and the hole, so fully covered: the colour times its alpha of 0.75 over
  // black, for example 0.2 * 0.75 * 255 = 38. Alpha stays 255 because the background is opaque.
  EXPECT_EQ(image.pixel(70, 19), rgba(38, 76, 191, 255));
  expect_golden(image, "fills_antialiased");
}

TEST_F(Render, StrokesWithEachJoinAndCap) {
  start(120, 120);
  const LineJoin joins[] = {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel};
  const LineCap caps[] = {LineCap::Butt, LineCap::Round, LineCap::Square};
  // Rows change the join and columns the cap, so the nine figures cover every pairing.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const float x = 12.0f + float(column) * 38;
      const float y = 14.0f + float(row) * 38;
      context->begin_path();
      context->append_command(Command::move_to({x, y + 20}));
      context->append_command(Command::line_to({x + 10, y}));
      context->append_command(Command::line_to({x + 20, y + 20}));
      context->stroke_width(6);
      context->line_join(joins[row]);
      context->line_cap(caps[column]);
      context->set_stroke_paint(Paint::color({1, 1, 1, 1}));
      auto c = ctx();
      ASSERT_TRUE(context->stroke(c));
    }
  }
  // A translucent closed stroke keeps its colour's alpha.
  context->begin_path();
  context->append_command(Command::move_to({4, 4}));
  context->append_command(Command::line_to({116, 4}));
  context->append_command(Command::line_to({116, 116}));
  context->append_command(Command::line_to({4, 116}));
  context->close_path();
  context->stroke_width(4);
  // The join set in the loop would otherwise carry over. The cap needs no reset, since a closed
  // path has no ends.
  context->line_join(LineJoin::Miter);
  context->set_stroke_paint(Paint::color({1, 0, 0, 0.5f}));
  auto c = ctx();
  ASSERT_TRUE(context->stroke(c));
  const Image image = finish();
  // The top side spans y 2 to 6, so this pixel is fully covered: 0.5 * 255 rounds to 128.
  EXPECT_EQ(image.pixel(60, 4), rgba(128, 0, 0, 255));
  // Butt caps end at the end point; square caps reach half the width beyond it.
  EXPECT_EQ(image.pixel(12, 34 + 4)[0], 0);
  expect_golden(image, "strokes");
}

TEST_F(Render, Gradients) {
  start(96, 32);
  context->shape_antialias(false);
  // Each panel is 32 units wide. The gradients are given in target coordinates, not relative to
  // their panel, so the second one centres on x = 48 and the third one's box starts at 68.
  const auto rect = [&](float x, const Paint& paint) {
    path({{{x, 0}, {x + 32, 0}, {x + 32, 32}, {x, 32}}});
    context->set_fill_paint(paint);
    auto c = ctx();
    ASSERT_TRUE(context->fill(c));
  };
  rect(0, to_paint(LinearGradient{{0, 0}, {32, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}}));
  rect(32, to_paint(RadialGradient{{48, 16}, 2, 14, {1, 1, 1, 1}, {0, 0.5f, 0, 1}}));
  rect(64, to_paint(BoxGradient{68, 4, 24, 24, 4, 6, {1, 1, 0, 1}, {0, 0, 0, 0}}));
  const Image image = finish();
  // The pixel centre is at 0.5 / 32 = 1/64 of the way, so red is 255 * 63/64 = 251 and blue is 4;
  // the last column mirrors this.
  EXPECT_EQ(image.pixel(0, 16), rgba(251, 0, 4));   // starts red
  EXPECT_EQ(image.pixel(31, 16), rgba(4, 0, 251));  // ends blue
  EXPECT_EQ(image.pixel(48, 16), rgba(255, 255, 255));
  // About 20.5 from the centre and past the outer radius of 14, so it shows the pure end colour.
  EXPECT_EQ(image.pixel(33, 1), rgba(0, 128, 0));
  EXPECT_EQ(image.pixel(80, 16), rgba(255, 255, 0));
  EXPECT_EQ(image.pixel(65, 1), rgba(0, 0, 0));
  expect_golden(image, "gradients");
}

TEST_F(Render, ImagesAndScissors) {
  start(64, 32);
  context->shape_antialias(false);
  // A 4 x 4 image of distinct opaque colours, drawn 1:1 at (2, 2) and doubled with nearest
  // sampling at (10, 2); straight alpha, so the shader premultiplies.
  std::vector<std::uint8_t> pixels;
  // i * 16 peaks at 240, so nothing wraps, and the red channel alone identifies a texel. A
  // swapped, flipped or shifted sample therefore shows up.
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {std::uint8_t(i * 16), std::uint8_t(255 - i * 16), 77, 255});
  auto c = ctx();
  auto linear = c.create_texture(quenna::renderer::TextureType::Rgba, 4, 4, 0, pixels);
  auto nearest = c.create_texture(quenna::renderer::TextureType::Rgba, 4, 4, quenna::renderer::IMAGE_NEAREST, pixels);
  ASSERT_TRUE(linear && nearest);
  const auto image_rect = [&](float x, float y, float size, ImageId image) {
    path({{{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}});
    Paint paint = Paint::color({1, 1, 1, 1});
    paint.image = image;
    // Moves the image's origin to the rectangle's corner, and the extent stretches it over the
    // whole rectangle, so a size of 8 shows the 4 x 4 image at twice its size.
    paint.xform = Transform::translate(x, y);
    paint.extent = {size, size};
    context->set_fill_paint(paint);
    auto cc = ctx();
    ASSERT_TRUE(context->fill(cc));
  };
  image_rect(2, 2, 4, *linear);
  image_rect(10, 2, 8, *nearest);
  // A fill over the whole target, scissored to (30, 5)-(50, 25), and a nested scissor.
  context->save();
  context->intersect_scissor(30, 5, 20, 20);
  context->save();
  // Reaches beyond the outer scissor on purpose: the intersection is x 40 to 50 and y 5 to 10, the
  // only part of the full-target fill that may appear.
  context->intersect_scissor(40, 0, 100, 10);
  fill({{{0, 0}, {64, 0}, {64, 32}, {0, 32}}}, {0, 1, 1, 1});
  // Drops the nested scissor but keeps the outer one, so the next fill shows across x 30 to 50.
  // The alpha set after it lasts until the second restore.
  context->restore();
  context->global_alpha(0.5f);
  fill({{{0, 12}, {64, 12}, {64, 32}, {0, 32}}}, {1, 1, 1, 1});
  context->restore();
  const Image image = finish();

  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      Rgba expected = rgba(0, 0, 0);
      const auto source = [&](std::uint32_t i, std::uint32_t j) {
        const std::size_t k = (j * 4 + i) * 4;
        return rgba(pixels[k], pixels[k + 1], pixels[k + 2]);
      };
      // The four regions do not overlap, so the order of these tests does not matter. In the
      // doubled image, x = 13 maps to (13 - 10) / 2 = 1, the second texel.
      if (x >= 2 && x < 6 && y >= 2 && y < 6) expected = source(x - 2, y - 2);
      if (x >= 10 && x < 18 && y >= 2 && y < 10) expected = source((x - 10) / 2, (y - 2) / 2);
      if (x >= 40 && x < 50 && y >= 5 && y < 10) expected = rgba(0, 255, 255);
      if (x >= 30 && x < 50 && y >= 12 && y < 25) expected = rgba(128, 128, 128);
      ASSERT_EQ(image.pixel(x, y), expected) << "pixel (" << x << ", " << y << ")";
    }
  }
}

class GlyphRender : public Render {
 protected:
  // Fonts belong to the current context, so this must follow start and be repeated after every new
  // start. If the font cannot be added, the test is marked failed and goes on with id 0.
  std::size_t font(const std::string& path, std::uint32_t face = 0) {
    auto id = context->fonts().add_font(path, quenna_test::read_file(path), face);
    EXPECT_TRUE(id) << path;
    return id.value_or(0);
  }

  // Places glyphs at a fixed advance of 0.6 times the size, without shaping or kerning, so the
  // layout does not depend on font metrics. At 16 px that is 9.6 pixels, which gives fractional
  // positions. `path` must be the file behind `font_id`, since the glyph indices are looked up in
  // it.
  void text(std::size_t font_id, const std::string& path, float size, float x, float y, std::u32string_view chars,
            Color color) {
    std::vector<GlyphPosition> glyphs;
    for (const char32_t c : chars) {
      glyphs.push_back({x, y, quenna_test::glyph_index(path, c)});
      x += size * 0.6f;
    }
    run(font_id, size, glyphs, color);
  }

  void run(std::size_t font_id, float size, std::span<const GlyphPosition> glyphs, Color color) {
    context->fontid(font_id);
    context->font_size(size);
    context->set_fill_paint(Paint::color(color));
    auto c = ctx();
    ASSERT_TRUE(context->draw_glyphs_by_id(c, glyphs));
  }
};

TEST_F(GlyphRender, DejaVuAndLiberationRuns) {
  start(200, 80);
  begin({1, 1, 1, 1});
  const std::size_t dejavu = font(quenna_test::dejavu_sans);
  const std::size_t liberation = font(quenna_test::liberation_sans);
  text(dejavu, quenna_test::dejavu_sans, 16, 4, 20, U"Kestrin 1.25 quartz", {0, 0, 0, 1});
  text(liberation, quenna_test::liberation_sans, 16, 4.25f, 42.5f, U"Kestrin 1.25 quartz", {0.1f, 0.2f, 0.7f, 1});
  text(dejavu, quenna_test::dejavu_sans, 28, 4, 72, U"Wg&@", {0.8f, 0, 0, 0.8f});
  expect_golden(finish(), "glyph_runs");
}

TEST_F(GlyphRender, ColourGlyphLayers) {
  start(64, 32);
  const std::size_t colr = font(quenna_test::colr_fixture);
  // The glyphs are chosen by index rather than by character, with origins 20 pixels apart.
  const std::vector<GlyphPosition> glyphs{{0, 24, 4}, {20, 24, 5}, {40, 24, 1}};
  run(colr, 20, glyphs, {1, 1, 1, 1});
  const Image image = finish();
  // At 20 px each glyph covers x 2..18 from its origin and y 8..24 (its top at 24 − 16).
  EXPECT_EQ(image.pixel(3, 16), rgba(255, 0, 0));      // the red palette layer
  EXPECT_EQ(image.pixel(14, 16), rgba(255, 255, 255));  // the layer in the text colour
  // Blue is 128, and the green beneath keeps the remaining 255 - 128 = 127.
  EXPECT_EQ(image.pixel(23, 16), rgba(0, 127, 128));   // blue at half alpha over green
  EXPECT_EQ(image.pixel(34, 16), rgba(0, 255, 0));
  EXPECT_EQ(image.pixel(50, 16), rgba(255, 255, 255));  // a plain outline glyph
  EXPECT_EQ(image.pixel(1, 16), rgba(0, 0, 0));
  expect_golden(image, "colour_glyphs");
}

TEST_F(GlyphRender, AtlasResetInTheMiddleOfARun) {
  // Twenty-six glyphs of 300 px need more than the whole atlas. Drawn as one run they must give the
  // same picture as drawn one by one.
  std::vector<GlyphPosition> glyphs;
  for (char32_t c = U'A'; c <= U'Z'; ++c) {
    const float i = float(glyphs.size());
    // Spreads the origins while keeping the huge glyphs overlapping on the target; glyph 6, for
    // example, starts at x = -40 + 222 mod 200 = -18 and y = 260 + 138 mod 60 = 278.
    glyphs.push_back({-40 + std::fmod(i * 37, 200.0f), 260 + std::fmod(i * 23, 60.0f),
                      quenna_test::glyph_index(quenna_test::dejavu_sans, c)});
  }
  const auto draw = [&](bool one_run) {
    // Starting afresh gives each picture its own context and fonts, so the second does not inherit
    // glyphs cached by the first.
    start(240, 320);
    const std::size_t dejavu = font(quenna_test::dejavu_sans);
    // The fill is translucent, so overlaps build up and a glyph that is missing or drawn twice
    // changes the picture.
    const Color colours[] = {{1, 0, 0, 0.35f}, {0, 1, 0, 0.35f}, {0, 0, 1, 0.35f}};
    if (one_run) {
      run(dejavu, 300, glyphs, colours[0]);
    } else {
      for (const GlyphPosition& g : glyphs) run(dejavu, 300, std::span(&g, 1), colours[0]);
    }
    // Makes sure the atlas really was reset while drawing; otherwise the two pictures could agree
    // without the case being exercised.
    EXPECT_GE(context->fonts().generation(), 1u);
    return finish();
  };
  const Image one_run = draw(true);
  const Image one_by_one = draw(false);
  EXPECT_EQ(one_run.rgba, one_by_one.rgba);
  expect_golden(one_run, "atlas_reset");
}

}  // namespace
