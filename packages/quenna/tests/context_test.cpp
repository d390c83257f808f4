// The vector context: frames, the state stack, paints, scissors, strokes and glyph runs, seen
// through what it hands the renderer.

#include <gtest/gtest.h>

#include "quenna_test_fonts/font_files.h"
#include "quenna/context.h"
#include "recording_renderer.h"

namespace {

using namespace quenna::context;
using quenna::math::Point;
using quenna::math::Transform;
using quenna_test::RecordedDraw;
using quenna_test::RecordingRenderer;

class ContextTest : public testing::Test {
 protected:
  void SetUp() override {
    auto created = Context::create(renderer);
    ASSERT_TRUE(created) << quenna::errors::to_string(created.error());
    context.emplace(std::move(*created));
    ASSERT_TRUE(context->begin_frame(renderer, std::nullopt));
  }

  void line(Point a, Point b) {
    context->begin_path();
    context->append_command(Command::move_to(a));
    context->append_command(Command::line_to(b));
  }

  RecordingRenderer renderer;
  std::optional<Context> context;
};

TEST_F(ContextTest, FrameTakesTolerancesFromThePixelRatio) {
  renderer.ratio = 2;
  context->save();
  context->global_alpha(0.5f);
  ASSERT_TRUE(context->begin_frame(renderer, Color{1, 0, 0, 1}));
  EXPECT_FLOAT_EQ(context->tess_tol(), 0.125f);
  EXPECT_FLOAT_EQ(context->dist_tol(), 0.005f);
  EXPECT_FLOAT_EQ(context->fringe_width(), 0.5f);
  EXPECT_EQ(context->state_count(), 1u);
  EXPECT_EQ(context->state(), State{});
  EXPECT_EQ(renderer.log, std::vector<std::string>{"clear"});
}

TEST_F(ContextTest, SaveAndRestoreKeepTheStack) {
  context->restore();  // the only state stays
  EXPECT_EQ(context->state_count(), 1u);
  context->global_alpha(0.3f);
  context->transform(Transform::translate(5, 6));
  const State before = context->state();
  context->save();
  context->global_alpha(0.9f);
  context->stroke_width(7);
  context->intersect_scissor(0, 0, 10, 10);
  context->restore();
  EXPECT_EQ(context->state(), before);
}

TEST_F(ContextTest, TransformsComposeAndPaintsFollowThem) {
  context->transform(Transform::translate(10, 0));
  context->transform({{2, 0, 0, 2, 0, 0}});  // applied first, then the translation
  context->begin_path();
  context->append_command(Command::move_to({1, 1}));
  EXPECT_EQ(context->commands()[0].p0, (Point{12, 2}));
  EXPECT_EQ(context->last_command_point(), (Point{1, 1}));
  context->set_fill_paint(Paint::color({0, 1, 0, 1}));
  EXPECT_EQ(context->state().fill.xform, (Transform{{2, 0, 0, 2, 10, 0}}));
}

TEST_F(ContextTest, GradientsBecomePaints) {
  const Paint flat = to_paint(LinearGradient{{5, 5}, {5, 5}, {1, 0, 0, 1}, {0, 0, 1, 1}});
  // No length: direction (0, 1).
  EXPECT_EQ(flat.xform, (Transform{{1, -0.0f, 0, 1, 5, 5 - 1e5f}}));
  EXPECT_FLOAT_EQ(flat.feather, 1);
  const Paint radial = to_paint(RadialGradient{{10, 20}, 2, 6, {1, 1, 1, 1}, {0, 0, 0, 0}});
  EXPECT_EQ(radial.xform, Transform::translate(10, 20));
  EXPECT_FLOAT_EQ(radial.radius, 4);
  EXPECT_FLOAT_EQ(radial.feather, 4);
  const Paint box = to_paint(BoxGradient{0, 0, 20, 10, 3, 0, {1, 1, 1, 1}, {0, 0, 0, 0}});
  EXPECT_EQ(box.xform, Transform::translate(10, 5));
  EXPECT_EQ(box.extent, (std::array<float, 2>{10, 5}));
  EXPECT_FLOAT_EQ(box.feather, 1);
}

TEST_F(ContextTest, StrokeWidthIsClampedAndThinStrokesFade) {
  struct Case {
    float width;
    float drawn_width;
    float alpha;
  };
  for (const Case c : {Case{0.25f, 1, 0.0625f}, Case{500, 200, 1}, Case{3, 3, 1}}) {
    renderer.draws.clear();
    context->stroke_width(c.width);
    line({0, 0}, {10, 0});
    ASSERT_TRUE(context->stroke(renderer));
    ASSERT_EQ(renderer.draws.size(), 1u);
    EXPECT_FLOAT_EQ(renderer.draws[0].stroke_width, c.drawn_width) << c.width;
    EXPECT_FLOAT_EQ(renderer.draws[0].paint.inner_color.a, c.alpha) << c.width;
    EXPECT_FLOAT_EQ(renderer.draws[0].fringe, 1);
  }
}

TEST_F(ContextTest, AliasedStrokesCoverAPixelAcross) {
  // Without antialiasing a stroke thinner than a device pixel is drawn a device pixel wide, its
  // alpha multiplied by the square of its width, at any device pixel ratio (fringe 0.5 at ratio 2).
  struct Case {
    float ratio;
    float width;
    float drawn_width;
    float alpha;
  };
  for (const Case c : {Case{1, 0.25f, 1, 0.0625f}, Case{2, 0.5f, 1, 0.25f}, Case{2, 0.75f, 1, 0.5625f}, Case{2, 1.5f, 1.5f, 1}}) {
    renderer.ratio = c.ratio;
    ASSERT_TRUE(context->begin_frame(renderer, std::nullopt));
    context->shape_antialias(false);
    renderer.draws.clear();
    context->stroke_width(c.width);
    line({0, 0}, {10, 0});
    ASSERT_TRUE(context->stroke(renderer));
    ASSERT_EQ(renderer.draws.size(), 1u);
    EXPECT_FLOAT_EQ(renderer.draws[0].stroke_width, c.drawn_width) << c.ratio << " " << c.width;
    EXPECT_FLOAT_EQ(renderer.draws[0].paint.inner_color.a, c.alpha) << c.ratio << " " << c.width;
  }
}

TEST_F(ContextTest, StrokesAreDashedInDeviceSpace) {
  // A pattern in user units scaled with the stroke (here by 2): 10 on, 5 off over a 60-unit line.
  context->transform(Transform{{2, 0, 0, 2, 0, 0}});
  const float pattern[] = {10, 5};
  context->line_dash(pattern, 0);
  line({0, 0}, {60, 0});
  ASSERT_TRUE(context->stroke(renderer));
  ASSERT_EQ(renderer.draws.size(), 1u);
  const auto& paths = renderer.draws[0].paths;
  ASSERT_EQ(paths.size(), 4u);  // 0-10, 15-25, 30-40, 45-55
  EXPECT_EQ(paths[1].count, 2u);
  // About 50,000 dashes over 2,000 device pixels: cut for a thin stroke, but a wide one with round
  // caps would take more than three million vertices and is drawn solid.
  const float fine[] = {0.01f, 0.01f};
  context->line_dash(fine, 0);
  context->line_cap(LineCap::Round);
  for (const float width : {1.0f, 100.0f}) {
    renderer.draws.clear();
    context->stroke_width(width / 2);
    line({0, 0}, {1000, 0});
    ASSERT_TRUE(context->stroke(renderer));
    ASSERT_EQ(renderer.draws.size(), 1u);
    if (width == 1) {
      EXPECT_GT(renderer.draws[0].paths.size(), 49'000u);
    } else {
      EXPECT_EQ(renderer.draws[0].paths.size(), 1u);
    }
  }
  // The same stroke kept from an earlier frame is not mistaken for a solid one.
  context->line_cap(LineCap::Butt);
  context->stroke_width(1);
  renderer.draws.clear();
  context->line_dash(pattern, 0);
  line({0, 0}, {60, 0});
  ASSERT_TRUE(context->stroke(renderer));
  ASSERT_EQ(renderer.draws[0].paths.size(), 4u);
  renderer.draws.clear();
  context->line_dash({}, 0);
  line({0, 0}, {60, 0});
  ASSERT_TRUE(context->stroke(renderer));
  ASSERT_EQ(renderer.draws.size(), 1u);
  EXPECT_EQ(renderer.draws[0].paths.size(), 1u);
}

TEST_F(ContextTest, FillMultipliesTheGlobalAlpha) {
  context->global_alpha(0.5f);
  context->set_fill_paint(Paint::color({1, 0, 0, 0.8f}));
  line({0, 0}, {10, 0});
  context->append_command(Command::line_to({10, 10}));
  ASSERT_TRUE(context->fill(renderer));
  ASSERT_EQ(renderer.draws.size(), 1u);
  EXPECT_FLOAT_EQ(renderer.draws[0].paint.inner_color.a, 0.4f);
  EXPECT_EQ(renderer.draws[0].bounds, (std::array<float, 4>{0, 0, 10, 10}));
  EXPECT_EQ(renderer.draws[0].paths.size(), 1u);
}

TEST_F(ContextTest, ScissorsIntersect) {
  context->intersect_scissor(10, 20, 30, 40);
  EXPECT_EQ(context->state().scissor.xform, Transform::translate(25, 40));
  EXPECT_EQ(context->state().scissor.extent, (std::array<float, 2>{15, 20}));
  context->intersect_scissor(20, 0, 100, 30);
  EXPECT_EQ(context->state().scissor.xform, Transform::translate(30, 25));
  EXPECT_EQ(context->state().scissor.extent, (std::array<float, 2>{10, 5}));
  context->intersect_scissor(100, 100, 5, 5);  // disjoint
  EXPECT_EQ(context->state().scissor.extent, (std::array<float, 2>{0, 0}));
}

TEST_F(ContextTest, RotatedScissorIntersectsAsItsBoundingBox) {
  context->transform({{0, 1, -1, 0, 0, 0}});  // a quarter turn
  context->intersect_scissor(0, 0, 10, 20);
  // In device space the rectangle spans x −20..0, y 0..10; seen from an identity state again.
  context->state_mut().xform = Transform::identity();
  context->intersect_scissor(-100, -100, 200, 200);
  EXPECT_EQ(context->state().scissor.xform, Transform::translate(-10, 5));
  EXPECT_EQ(context->state().scissor.extent, (std::array<float, 2>{10, 5}));
}

TEST_F(ContextTest, GlyphScaleIsRoundedUpToAHundredth) {
  auto font = context->fonts().add_font("dejavu", quenna_test::read_file(quenna_test::dejavu_sans));
  ASSERT_TRUE(font);
  const std::uint16_t a = quenna_test::glyph_index(quenna_test::dejavu_sans, U'a');
  struct Case {
    float scale;
    std::uint32_t size_key;  // trunc(16 × s × 64)
  };
  for (const Case c : {Case{1.001f, 1034}, Case{6, 6144}, Case{1, 1024}}) {
    context->save();
    context->transform({{c.scale, 0, 0, c.scale, 0, 0}});
    context->fontid(*font);
    const GlyphPosition glyph{0, 0, a};
    ASSERT_TRUE(context->draw_glyphs_by_id(renderer, std::span(&glyph, 1)));
    EXPECT_TRUE(context->fonts().cached_glyph({*font, c.size_key, a, 0, 0})) << c.scale;
    context->restore();
  }
}

TEST_F(ContextTest, GlyphRunsDrawTexturedQuads) {
  auto font = context->fonts().add_font("dejavu", quenna_test::read_file(quenna_test::dejavu_sans));
  ASSERT_TRUE(font);
  context->fontid(*font);
  context->global_alpha(0.5f);
  const std::uint16_t h = quenna_test::glyph_index(quenna_test::dejavu_sans, U'H');
  const std::uint16_t space = quenna_test::glyph_index(quenna_test::dejavu_sans, U' ');
  const std::vector<GlyphPosition> glyphs{{2, 20, h}, {12, 20, space}, {22, 20, h}};
  ASSERT_TRUE(context->draw_glyphs_by_id(renderer, glyphs));
  ASSERT_EQ(renderer.draws.size(), 1u);
  const RecordedDraw& draw = renderer.draws[0];
  EXPECT_EQ(draw.kind, RecordedDraw::Kind::Triangles);
  EXPECT_EQ(draw.paint.image, context->fonts().atlas_image());
  EXPECT_FLOAT_EQ(draw.paint.inner_color.a, 0.5f);
  ASSERT_EQ(draw.vertices.size(), 12u);  // the space draws nothing
  // The second H is the first moved by 20 px: same atlas texels (both at a whole pixel offset).
  EXPECT_FLOAT_EQ(draw.vertices[6].x - draw.vertices[0].x, 20);
  EXPECT_FLOAT_EQ(draw.vertices[6].u, draw.vertices[0].u);
  EXPECT_EQ(context->fonts().cached_glyph_count(), 1u);
  // Again, with the space known to be blank: the same quads, and still no atlas room for it.
  ASSERT_TRUE(context->draw_glyphs_by_id(renderer, glyphs));
  ASSERT_EQ(renderer.draws.size(), 2u);
  EXPECT_EQ(renderer.draws[1].vertices, renderer.draws[0].vertices);
  EXPECT_EQ(context->fonts().cached_glyph_count(), 1u);
  // An empty run still reaches the renderer, with nothing to draw.
  ASSERT_TRUE(context->draw_glyphs_by_id(renderer, {}));
  EXPECT_EQ(renderer.draws.size(), 3u);
  EXPECT_TRUE(renderer.draws[2].vertices.empty());
}

// A run whose origin lies between pixels: each glyph is laid out at its device position, its
// bitmap on whole pixels (a bitmap between pixels would be sampled blurred) and its fraction
// taken by the quarter-pixel step; a turned run keeps its bitmaps in its own space.
TEST_F(ContextTest, GlyphBitmapsLandOnWholeDevicePixelsWhereverTheRunLies) {
  auto font = context->fonts().add_font("dejavu", quenna_test::read_file(quenna_test::dejavu_sans));
  ASSERT_TRUE(font);
  context->fontid(*font);
  const std::uint16_t h = quenna_test::glyph_index(quenna_test::dejavu_sans, U'H');
  const GlyphPosition glyph{2, 20, h};
  struct Case {
    Transform transform;
    float x0;          // the quad's left edge less the bitmap's left bearing
    std::uint8_t step;  // the quarter-pixel step of the device x
  };
  for (const Case c : {Case{{{1, 0, 0, 1, 10.5f, 0}}, 12, 2}, Case{{{2, 0, 0, 2, 0.3f, 0}}, 4, 1},
                       Case{{{1, 0, 0, 1, -0.8f, 0.25f}}, 1, 0}}) {
    renderer.draws.clear();
    context->save();
    context->transform(c.transform);
    ASSERT_TRUE(context->draw_glyphs_by_id(renderer, std::span(&glyph, 1)));
    context->restore();
    const std::uint32_t size_key = c.transform[0] == 2 ? 2048 : 1024;
    const auto entry = context->fonts().cached_glyph({*font, size_key, h, c.step, c.transform[5] > 0 ? std::uint8_t{1} : std::uint8_t{0}});
    ASSERT_TRUE(entry) << c.x0;
    ASSERT_EQ(renderer.draws.size(), 1u);
    const auto& vertices = renderer.draws[0].vertices;
    ASSERT_EQ(vertices.size(), 6u);
    EXPECT_FLOAT_EQ(vertices[0].x, c.x0 + float(entry->left)) << c.x0;
    EXPECT_FLOAT_EQ(vertices[0].y, std::floor(20 * c.transform[3] + c.transform[5]) + float(entry->top)) << c.x0;
  }
  // A quarter turn: the quad is the bitmap's, turned about the run's origin.
  renderer.draws.clear();
  context->save();
  context->transform({{0, 1, -1, 0, 0.5f, 0}});
  ASSERT_TRUE(context->draw_glyphs_by_id(renderer, std::span(&glyph, 1)));
  context->restore();
  const auto entry = context->fonts().cached_glyph({*font, 1024, h, 0, 0});
  ASSERT_TRUE(entry);
  ASSERT_EQ(renderer.draws.size(), 1u);
  EXPECT_FLOAT_EQ(renderer.draws[0].vertices[0].x, 0.5f - (20.0f + float(entry->top)));
  EXPECT_FLOAT_EQ(renderer.draws[0].vertices[0].y, 2.0f + float(entry->left));
}

}  // namespace
