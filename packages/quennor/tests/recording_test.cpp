// The GPU back end's recording and flushing, on the OpenGL back end over the recording GL: which
// calls, uniforms, indices and draws each kind of drawing produces.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>

#include "quenna/context.h"
#include "quennor/renderer.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_gl_fake/recording_gl.h"

namespace {

using namespace quennor::nvgimpl;
using quenna::context::Color;
using quenna::context::Command;
using quenna::context::Context;
using quenna::context::Paint;
using quenna::errors::QuennaError;

class Recording : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("KESTRIN_QUENNA_FLUSH_LOG");
    fake.version = "4.5 (Core Profile) Mesa 22.3.6";
    fake.install();
    backend = std::make_unique<tarnel::graphics::gl::GlContext>([] { return std::pair<float, float>(64, 64); });
    auto created = Renderer::create(*backend, {[] { return std::pair<float, float>(64, 64); }, [] { return 1.0f; }});
    ASSERT_TRUE(created);
    renderer.emplace(std::move(*created));
    RendererCtx ctx(*renderer, *backend);
    auto made = Context::create(ctx);
    ASSERT_TRUE(made);
    context.emplace(std::move(*made));
    ASSERT_TRUE(context->begin_frame(ctx, std::nullopt));
    context->set_fill_paint(Paint::color({1, 0, 0, 1}));
    context->shape_antialias(false);  // as the window renderer draws documents
    fake.clear_calls();
  }

  RendererCtx ctx() { return RendererCtx(*renderer, *backend); }

  void polygon(std::initializer_list<quenna::math::Point> points) {
    for (const auto p : points) {
      context->append_command(p == *points.begin() ? Command::move_to(p) : Command::line_to(p));
    }
    context->close_path();
  }

  void fill_rect(float x, float y, float w, float h) {
    context->begin_path();
    polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
    auto c = ctx();
    ASSERT_TRUE(context->fill(c));
  }

  std::size_t draws() const { return fake.count("glDrawElementsInstanced"); }

  tarnel_gl_fake::RecordingGl fake;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend;
  std::optional<Renderer> renderer;
  std::optional<Context> context;
};

TEST_F(Recording, EmptyFlushBeginsNoPass) {
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(fake.count("glBindFramebuffer"), 0u);
  EXPECT_EQ(draws(), 0u);
}

TEST_F(Recording, ConvexRectangleIsOneDraw) {
  fill_rect(2, 2, 10, 10);
  ASSERT_EQ(renderer->calls().size(), 1u);
  EXPECT_EQ(renderer->calls()[0].kind, CallKind::ConvexFill);
  EXPECT_EQ(renderer->uniforms().size(), 1u);
  EXPECT_EQ(renderer->calls()[0].fill, (IndexRange{0, 6}));  // a fan of four vertices; no fringe
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(draws(), 1u);
  EXPECT_EQ(renderer->last_flush().draws, 1u);
  EXPECT_TRUE(renderer->calls().empty());
}

TEST_F(Recording, ConsecutiveDrawsOfOneKindShareADrawCall) {
  // Plain colours travel in the vertices, so fills of different colours and places share uniforms.
  context->set_fill_paint(Paint::color({1, 0, 0, 1}));
  fill_rect(2, 2, 10, 10);
  context->set_fill_paint(Paint::color({0, 0, 1, 0.5f}));
  context->transform(quenna::math::Transform::translate(20, 0));
  fill_rect(2, 2, 10, 10);
  ASSERT_EQ(renderer->calls().size(), 1u);
  EXPECT_EQ(renderer->uniforms().size(), 1u);
  EXPECT_EQ(renderer->calls()[0].fill, (IndexRange{0, 12}));
  EXPECT_EQ(renderer->calls()[0].path_count, 2u);
  EXPECT_FLOAT_EQ(renderer->vertices()[0].r, 1);
  EXPECT_FLOAT_EQ(renderer->vertices()[4].b, 0.5f);  // premultiplied
  // Another scissor whose edges are not on pixel boundaries, or a gradient, needs uniforms of its own.
  context->intersect_scissor(0.5f, 0, 30, 30);
  fill_rect(2, 2, 10, 10);
  context->set_fill_paint(to_paint(quenna::context::LinearGradient{{0, 0}, {0, 10}, {1, 0, 0, 1}, {0, 1, 0, 1}}));
  fill_rect(2, 2, 10, 10);
  EXPECT_EQ(renderer->calls().size(), 3u);
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(draws(), 3u);
}

TEST_F(Recording, ConvexGradientFillsShareADrawCallInBatches) {
  // Each gradient goes into the batch's tables and its vertices name its slot there; a full batch,
  // or another scissor off the pixel boundaries, starts the next call.
  for (std::size_t i = 0; i <= gradient_batch_size; ++i) {
    const float x = float(i);
    context->set_fill_paint(to_paint(quenna::context::LinearGradient{{x, 0}, {x, 10}, {1, 0, 0, 1}, {0, 1, 0, 1}}));
    fill_rect(x, 2, 1, 10);
  }
  context->intersect_scissor(0, 0, 30.25f, 30);
  fill_rect(2, 2, 10, 10);
  const auto calls = renderer->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].gradient_count, gradient_batch_size);
  EXPECT_EQ(calls[1].gradient_count, 1u);
  EXPECT_EQ(calls[2].gradient_count, 1u);
  EXPECT_FLOAT_EQ(renderer->vertices()[4 * 5].r, 5);  // the sixth rectangle's slot
  EXPECT_FLOAT_EQ(renderer->vertices()[4 * gradient_batch_size].r, 0);
  const BatchedGradient& sixth = renderer->batched_gradients()[5];
  EXPECT_FLOAT_EQ(sixth.inner_col[0], 1);
  EXPECT_FLOAT_EQ(sixth.outer_col[1], 1);
  EXPECT_FLOAT_EQ(sixth.shape[3], 10);  // the feather of a linear gradient is its length
  // The uniforms shared by a batch hold no gradient of their own.
  EXPECT_FLOAT_EQ(renderer->uniforms()[calls[0].uniform_offset].inner_col[0], 0);
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(draws(), 3u);
}

// A convex fill under a scissor that is not turned is cut to it: the rasteriser then shades only
// what shows. On pixel boundaries the cut replaces the scissor, so fills in neighbouring clip
// strips share their draw; off them the cut keeps a pixel around the scissor's soft edge.
TEST_F(Recording, ScissoredConvexFillsAreCutToTheScissor) {
  const auto bounds = [&](std::size_t first, std::size_t count) {
    std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const GpuVertex& v : renderer->vertices().subspan(first, count)) {
      b = {std::min(b[0], v.x), std::min(b[1], v.y), std::max(b[2], v.x), std::max(b[3], v.y)};
    }
    return b;
  };
  const auto no_scissor = [](const FragUniforms& u) {
    return std::all_of(std::begin(u.scissor_mat), std::end(u.scissor_mat), [](float v) { return v == 0; });
  };
  const auto fill_in = [&](float x, float y, float w, float h) {
    context->save();
    context->intersect_scissor(x, y, w, h);
    fill_rect(0, 0, 64, 64);
    context->restore();
  };
  const Paint gradient = to_paint(quenna::context::LinearGradient{{0, 0}, {0, 64}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  for (const Paint& paint : {Paint::color({1, 0, 0, 1}), gradient}) {
    SCOPED_TRACE(paint.inner_color == paint.outer_color ? "colour" : "gradient");
    context->set_fill_paint(paint);
    fill_in(10, 5, 20, 10);
    fill_in(30, 5, 4, 30);
    ASSERT_EQ(renderer->calls().size(), 1u);
    EXPECT_TRUE(no_scissor(renderer->uniforms()[0]));
    EXPECT_EQ(bounds(0, 4), (std::array<float, 4>{10, 5, 30, 15}));
    EXPECT_EQ(bounds(4, 4), (std::array<float, 4>{30, 5, 34, 35}));
    // Off the pixel boundaries: the scissor stays, the outline reaches a pixel and a half beyond.
    fill_in(10.5f, 5, 20, 10);
    ASSERT_EQ(renderer->calls().size(), 2u);
    EXPECT_FALSE(no_scissor(renderer->uniforms()[renderer->calls()[1].uniform_offset]));
    EXPECT_EQ(bounds(8, 4), (std::array<float, 4>{9, 3.5f, 32, 16.5f}));
    // A fill the scissor hides entirely records nothing.
    fill_in(70, 70, 5, 5);
    EXPECT_EQ(renderer->calls().size(), 2u);
    ASSERT_TRUE(ctx().flush());
  }
  // A turned scissor is left to the fragments.
  context->set_fill_paint(Paint::color({1, 0, 0, 1}));
  context->transform(quenna::math::Transform{{std::cos(0.5f), std::sin(0.5f), -std::sin(0.5f), std::cos(0.5f), 0, 0}});
  context->intersect_scissor(10, 5, 20, 10);
  context->state_mut().xform = quenna::math::Transform::identity();
  fill_rect(0, 0, 64, 64);
  EXPECT_EQ(bounds(0, 4), (std::array<float, 4>{0, 0, 64, 64}));
}

TEST_F(Recording, PolygonsAreCutIntoLargeTrianglesFirst) {
  context->begin_path();
  polygon({{10, 0}, {20, 0}, {30, 10}, {30, 20}, {20, 30}, {10, 30}, {0, 20}, {0, 10}});
  auto c = ctx();
  ASSERT_TRUE(context->fill(c));
  ASSERT_EQ(renderer->calls()[0].kind, CallKind::ConvexFill);
  // Eight corners: the chord to the opposite corner, then the middle corner of each chain between.
  const std::vector<std::uint16_t> expected{4, 6, 0, 6, 7, 0, 4, 5, 6, 0, 2, 4, 2, 3, 4, 0, 1, 2};
  EXPECT_EQ(std::vector<std::uint16_t>(renderer->indices().begin(), renderer->indices().end()), expected);
}

TEST_F(Recording, PolygonTrianglesAddUpToThePolygon) {
  // Twice the signed area of the recorded triangle (or polygon) through the given vertices.
  const auto area2 = [&](std::span<const std::uint16_t> corners) {
    double sum = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const GpuVertex& p = renderer->vertices()[corners[i]];
      const GpuVertex& q = renderer->vertices()[corners[(i + 1) % corners.size()]];
      sum += double(p.x) * q.y - double(q.x) * p.y;
    }
    return sum;
  };
  const auto circle = [](int n, float r) {
    std::vector<quenna::math::Point> points;
    for (int i = 0; i < n; ++i) {
      const float a = float(i) * 6.2831853f / float(n);
      points.push_back({32 + r * std::cos(a), 32 + r * std::sin(a)});
    }
    return points;
  };
  struct Case {
    const char* name;
    std::vector<quenna::math::Point> points;
    bool convex;
  };
  const Case cases[] = {
      {"triangle", {{0, 0}, {10, 0}, {0, 10}}, true},
      {"rounded corners", {{4, 0}, {20, 0}, {23, 1}, {24, 4}, {24, 14}, {23, 17}, {20, 18}, {4, 18}, {1, 17},
                           {0, 14}, {0, 4}, {1, 1}}, true},
      {"circle of 40 points", circle(40, 30), true},
      {"circle of 500 points, cut at middles", circle(500, 30), true},
      {"star", {{32, 2}, {38, 24}, {62, 24}, {42, 38}, {50, 62}, {32, 46}, {14, 62}, {22, 38}, {2, 24}, {26, 24}},
       false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(ctx().flush());  // each case starts at vertex 0
    context->begin_path();
    for (std::size_t i = 0; i < test.points.size(); ++i) {
      context->append_command(i == 0 ? Command::move_to(test.points[i]) : Command::line_to(test.points[i]));
    }
    context->close_path();
    auto c = ctx();
    ASSERT_TRUE(context->fill(c));
    const Call& call = renderer->calls().back();
    ASSERT_EQ(call.kind, test.convex ? CallKind::ConvexFill : CallKind::Fill);
    // The outline recorded (vertices that change no pixel left out) is the one cut into triangles.
    const std::size_t n = renderer->path_ranges()[0].fill_count;
    ASSERT_GE(n, 3u);
    ASSERT_EQ(call.fill.count, 3 * (n - 2));
    std::vector<std::uint16_t> outline(n);
    for (std::size_t i = 0; i < n; ++i) outline[i] = std::uint16_t(i);
    const double polygon_area = area2(outline);
    double sum = 0;
    for (std::size_t t = 0; t < n - 2; ++t) {
      const std::span<const std::uint16_t> triangle = renderer->indices().subspan(call.fill.offset + 3 * t, 3);
      for (const std::uint16_t i : triangle) ASSERT_LT(i, n);
      const double a = area2(triangle);
      // A convex polygon's triangles all turn its way, so none covers a pixel another covers.
      if (test.convex) {
        EXPECT_GT(a * polygon_area, 0) << "triangle " << t;
      }
      sum += a;
    }
    EXPECT_NEAR(sum, polygon_area, 1e-3 * std::abs(polygon_area));
  }
}

TEST_F(Recording, AliasedOutlinesLoseVerticesThatReachNoPixelCentre) {
  // A square with an extra corner on its top edge, pushed out by `bulge`: between the pixel centres
  // of rows 1 and 2 (y = 1.5 and 2.5) it changes no pixel and is left out; reaching row 1's centre
  // it stays. The square's own corners reach centres and stay.
  const auto outline = [&](float bulge) {
    ASSERT_TRUE(ctx().flush());
    context->begin_path();
    polygon({{2.2f, 2.2f}, {6.1f, 2.2f - bulge}, {10.2f, 2.2f}, {10.2f, 10.2f}, {2.2f, 10.2f}});
    auto c = ctx();
    ASSERT_TRUE(context->fill(c));
  };
  outline(0.3f);
  EXPECT_EQ(renderer->path_ranges()[0].fill_count, 4u);
  EXPECT_EQ(renderer->calls()[0].fill.count, 6u);
  outline(0.8f);
  EXPECT_EQ(renderer->path_ranges()[0].fill_count, 5u);
  // With the antialiasing fringe every vertex counts.
  context->shape_antialias(true);
  outline(0.3f);
  EXPECT_EQ(renderer->path_ranges()[0].fill_count, 5u);
}

TEST_F(Recording, StarIsAStencilFillInThreePasses) {
  context->begin_path();
  polygon({{32, 2}, {38, 24}, {62, 24}, {42, 38}, {50, 62}, {32, 46}, {14, 62}, {22, 38}, {2, 24}, {26, 24}});
  auto c = ctx();
  ASSERT_TRUE(context->fill(c));
  ASSERT_EQ(renderer->calls().size(), 1u);
  const Call& call = renderer->calls()[0];
  EXPECT_EQ(call.kind, CallKind::Fill);
  EXPECT_EQ(renderer->uniforms().size(), 2u);
  EXPECT_EQ(renderer->uniforms()[0].type, SHADER_SIMPLE);
  EXPECT_EQ(call.fill, (IndexRange{0, 8 * 3}));  // a fan of ten points
  EXPECT_EQ(call.strips.count, 0u);
  EXPECT_EQ(call.cover, (IndexRange{24, 6}));
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(renderer->last_flush().draws, 3u);
  EXPECT_EQ(draws(), 2u);  // the empty fringe range is not drawn
}

TEST_F(Recording, StrokeOfTwoPathsIsOneCallDrawnOnce) {
  context->stroke_width(2);
  context->begin_path();
  context->append_command(Command::move_to({2, 2}));
  context->append_command(Command::line_to({30, 2}));
  context->append_command(Command::move_to({2, 20}));
  context->append_command(Command::line_to({30, 20}));
  auto c = ctx();
  ASSERT_TRUE(context->stroke(c));
  ASSERT_EQ(renderer->calls().size(), 1u);
  const Call& call = renderer->calls()[0];
  EXPECT_EQ(call.kind, CallKind::Stroke);
  EXPECT_EQ(call.path_count, 2u);
  EXPECT_EQ(call.strips, (IndexRange{0, 2 * 6 * 3}));  // two strips of 8 vertices: 6 triangles each
  ASSERT_EQ(renderer->uniforms().size(), 2u);
  EXPECT_FLOAT_EQ(renderer->uniforms()[1].stroke_thr, 1.0f - 0.5f / 255.0f);
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(draws(), 1u);
}

TEST_F(Recording, EmptyTrianglesDrawNothing) {
  ASSERT_TRUE(ctx().triangles(Paint::color({1, 1, 1, 1}), {}, {}, {}));
  ASSERT_EQ(renderer->calls().size(), 1u);
  EXPECT_EQ(renderer->calls()[0].fill.count, 0u);
  EXPECT_EQ(renderer->uniforms()[0].type, SHADER_IMAGE);
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(draws(), 0u);
  EXPECT_EQ(renderer->last_flush().draws, 1u);
}

TEST_F(Recording, FullBatchFlushesBeforeTheNextFill) {
  // Recording flushes whenever a batch would reach 21845 vertices, so 21844 is the most a batch holds.
  std::vector<quenna::cache::Vertex> batch(21843, {1, 1, 0.5f, 1});
  for (std::size_t i = 0; i < batch.size(); ++i) batch[i].x = float(i);  // no two alike
  ASSERT_TRUE(ctx().triangles(Paint::color({1, 1, 1, 1}), {}, {}, batch));
  ASSERT_TRUE(ctx().triangles(Paint::color({1, 1, 1, 1}), {}, {}, std::span(batch).first(1)));
  EXPECT_EQ(renderer->vertices().size(), 21844u);
  EXPECT_EQ(draws(), 0u);
  fill_rect(0, 0, 4, 4);
  EXPECT_EQ(draws(), 1u);  // the full batch went out first
  EXPECT_EQ(renderer->vertices().size(), 4u);
  EXPECT_EQ(renderer->calls().size(), 1u);
}

TEST_F(Recording, TriangleBatchLargerThanAFlushIsSplit) {
  const std::vector<quenna::cache::Vertex> batch(3 * 10000, {1, 1, 0.5f, 1});
  ASSERT_TRUE(ctx().triangles(Paint::color({1, 1, 1, 1}), {}, {}, batch));
  // 21843 vertices went out in a flush; the rest waits, all addressed by 16-bit indices. Pairs of
  // triangles that share two vertices, as these do, store them once.
  EXPECT_EQ(draws(), 1u);
  EXPECT_EQ(renderer->calls()[0].fill.count, 30000u - 21843u);
  EXPECT_EQ(renderer->vertices().size(), (30000u - 21843u) / 6 * 4 + 3);
}

TEST_F(Recording, ShapesBeyondABatchAreRecordedInParts) {
  // One concave path of 65533 corners, each reaching pixels: more vertices than 16-bit indices
  // address. Its pieces go out batch by batch, the cover only with the last.
  context->begin_path();
  context->append_command(Command::move_to({0, 0}));
  for (int i = 1; i < 65533; ++i) context->append_command(Command::line_to({float(i % 2 ? 10 : 20), float(i)}));
  context->append_command(Command::line_to({0, 65533}));
  auto c = ctx();
  ASSERT_TRUE(context->fill(c));
  EXPECT_GE(draws(), 3u);  // the stencil of the earlier pieces
  ASSERT_EQ(renderer->calls().size(), 1u);
  const Call& call = renderer->calls().back();
  ASSERT_EQ(call.kind, CallKind::Fill);
  EXPECT_EQ(call.cover.count, 6u);
  for (const std::uint16_t index : renderer->indices()) ASSERT_LT(index, renderer->vertices().size());
  // A stroke of as many points, likewise.
  context->stroke_width(2);
  ASSERT_TRUE(context->stroke(c));
  ASSERT_EQ(renderer->calls().back().kind, CallKind::Stroke);
  for (const std::uint16_t index : renderer->indices()) ASSERT_LT(index, renderer->vertices().size());
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(renderer->vertex_capacity(), 21845u);  // no batch outgrew the buffers
}

TEST_F(Recording, TextureErrorsAndSlots) {
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  EXPECT_EQ(ctx().update_texture(7, 0, 0, 1, 1, pixel).error(), QuennaError::texture("texture '7' not found"));
  EXPECT_EQ(ctx().delete_texture(7).error(), QuennaError::texture("texture '7' not found"));
  // Slots are reused, the most recently freed first.
  auto a = ctx().create_texture(quenna::renderer::TextureType::Rgba, 1, 1, 0, pixel);
  auto b = ctx().create_texture(quenna::renderer::TextureType::Rgba, 1, 1, 0, pixel);
  auto d = ctx().create_texture(quenna::renderer::TextureType::Alpha, 2, 2, 0, std::nullopt);
  ASSERT_TRUE(a && b && d);
  ASSERT_TRUE(ctx().delete_texture(*a));
  ASSERT_TRUE(ctx().delete_texture(*b));
  EXPECT_EQ(ctx().create_texture(quenna::renderer::TextureType::Rgba, 1, 1, 0, pixel), *b);
  EXPECT_EQ(renderer->texture(*d)->format, tarnel::graphics::TextureFormat::Alpha8);
  // Data that does not fit the size, and updates outside the texture, are errors, not crashes.
  EXPECT_FALSE(ctx().create_texture(quenna::renderer::TextureType::Rgba, 2, 2, 0, pixel));
  EXPECT_FALSE(ctx().update_texture(*d, 1, 1, 2, 2, pixel));
  EXPECT_FALSE(ctx().create_texture(quenna::renderer::TextureType::Rgba, 100000, 1, 0, std::nullopt));
}

TEST_F(Recording, PaintUniforms) {
  Paint image = Paint::color({1, 1, 1, 0.5f});
  auto id = ctx().create_texture(quenna::renderer::TextureType::Rgba, 1, 1, quenna::renderer::IMAGE_PREMULTIPLIED,
                                 std::nullopt);
  ASSERT_TRUE(id);
  image.image = *id;
  image.xform = quenna::math::Transform::translate(10, 0);
  const FragUniforms u = renderer->convert_paint(image, {}, 1, 1, -1);
  EXPECT_EQ(u.type, SHADER_FILL_IMAGE);
  EXPECT_EQ(u.tex_type, TEXTURE_RGBA_PREMULTIPLIED);
  EXPECT_FLOAT_EQ(u.paint_mat[8], -10);  // the inverse of the paint transform
  EXPECT_FLOAT_EQ(u.inner_col[0], 0.5f);  // premultiplied
  EXPECT_FLOAT_EQ(u.scissor_ext[0], 1);   // no scissor
  quenna::context::Scissor scissor;
  scissor.xform = quenna::math::Transform::translate(20, 30);
  scissor.extent = {5, 6};
  const FragUniforms s = renderer->convert_paint(Paint::color({0, 0, 0, 1}), scissor, 3, 1, 0.5f);
  EXPECT_FLOAT_EQ(s.scissor_mat[8], -20);
  EXPECT_FLOAT_EQ(s.scissor_scale[1], 1);
  EXPECT_FLOAT_EQ(s.stroke_mult, 2);
  EXPECT_FLOAT_EQ(s.stroke_thr, 0.5f);
}

TEST_F(Recording, ProgramOfUniforms) {
  quenna::context::Scissor scissor;
  scissor.xform = quenna::math::Transform::translate(20, 30);
  scissor.extent = {5, 6};
  const Paint gradient = to_paint(quenna::context::LinearGradient{{0, 0}, {0, 10}, {1, 0, 0, 1}, {0, 1, 0, 1}});
  FragUniforms glyphs = renderer->convert_paint(Paint::color({1, 1, 1, 1}), {}, 1, 1, -1);
  glyphs.type = SHADER_IMAGE;
  FragUniforms alpha_glyphs = glyphs;
  alpha_glyphs.tex_type = TEXTURE_ALPHA;
  FragUniforms stencil{};
  stencil.type = SHADER_SIMPLE;
  const struct {
    FragUniforms uniforms;
    bool full_coverage;
    ProgramPaint paint;
    bool scissor, plain;
  } cases[] = {
      {renderer->convert_paint(Paint::color({1, 0, 0, 1}), {}, 1, 1, -1), true, ProgramPaint::Solid, false, true},
      {renderer->convert_paint(Paint::color({1, 0, 0, 1}), scissor, 1, 1, -1), false, ProgramPaint::Solid, true,
       false},
      // A threshold discards fragments, which only the full program does.
      {renderer->convert_paint(Paint::color({1, 0, 0, 1}), {}, 1, 1, 0.5f), true, ProgramPaint::Solid, false, false},
      {renderer->convert_paint(gradient, {}, 1, 1, -1), true, ProgramPaint::Gradient, false, true},
      {glyphs, false, ProgramPaint::Triangles, false, true},
      {alpha_glyphs, false, ProgramPaint::Triangles, false, false},
      {stencil, true, ProgramPaint::Stencil, false, false},
  };
  for (const auto& c : cases) {
    const Program program = program_for(c.uniforms, c.full_coverage);
    EXPECT_EQ(program.paint, c.paint);
    EXPECT_EQ(program.scissor, c.scissor);
    EXPECT_EQ(program.plain, c.plain);
  }
}

TEST_F(Recording, FlushLogLine) {
  setenv("KESTRIN_QUENNA_FLUSH_LOG", "", 1);
  fill_rect(2, 2, 10, 10);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ctx().flush());
  const std::string line = testing::internal::GetCapturedStderr();
  unsetenv("KESTRIN_QUENNA_FLUSH_LOG");
  EXPECT_TRUE(std::regex_match(line, std::regex("\\[quenna-flush\\] begin=\\d+\\.\\d\\dms buffer_upload=\\d+\\.\\d\\dms "
                                                "submit=\\d+\\.\\d\\dms end=\\d+\\.\\d\\dms total=\\d+\\.\\d\\dms "
                                                "calls=1 draws=1 vertices=4 indices=6 indices_cap=65535\n")))
      << line;
  // Without the variable nothing is printed.
  fill_rect(2, 2, 10, 10);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Recording, ShaderFailureIsAShaderError) {
  fake.compile_ok = false;
  fake.compile_log = "0:1(1): error: broken";
  auto failed = Renderer::create(*backend, {[] { return std::pair<float, float>(1, 1); }, [] { return 1.0f; }});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, QuennaError::Kind::Shader);
  EXPECT_NE(failed.error().text.find("broken"), std::string::npos);
}

}  // namespace

namespace {

// What the renderer's lists hold, in a form that compares.
struct Lists {
  std::vector<std::tuple<int, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t, std::size_t,
                         std::size_t, std::size_t, bool>>
      calls;
  std::vector<std::vector<float>> uniforms;
  std::vector<std::uint16_t> indices;
  std::vector<std::array<float, 8>> vertices;
  friend bool operator==(const Lists&, const Lists&) = default;
};

Lists lists_of(const Renderer& r) {
  Lists out;
  for (const Call& c : r.calls()) {
    out.calls.emplace_back(int(c.kind), c.uniform_offset, c.fill.offset, c.fill.count, c.strips.offset, c.strips.count,
                           c.cover.offset, c.cover.count, c.path_count, c.full_coverage);
  }
  for (const FragUniforms& u : r.uniforms()) {
    const auto* f = reinterpret_cast<const float*>(&u);
    out.uniforms.emplace_back(f, f + sizeof(FragUniforms) / sizeof(float));
  }
  out.indices.assign(r.indices().begin(), r.indices().end());
  for (const GpuVertex& v : r.vertices()) out.vertices.push_back({v.x, v.y, v.u, v.v, v.r, v.g, v.b, v.a});
  return out;
}

// A frame drawn again replays the draws the context kept, and the renderer's lists come out as
// drawing anew makes them: a call that joins the one before it joins it again.
TEST_F(Recording, KeptDrawsReplayToTheSameLists) {
  const auto draw_frame = [&] {
    auto c = ctx();
    ASSERT_TRUE(context->begin_frame(c, std::nullopt));
    context->shape_antialias(false);
    context->set_fill_paint(Paint::color({1, 0, 0, 1}));
    fill_rect(2, 2, 10, 10);
    fill_rect(20, 2, 10, 10);  // joins the call before it
    context->begin_path();
    polygon({{0, 0}, {30, 0}, {30, 30}, {15, 10}, {0, 30}});  // not convex: a stencil fill
    ASSERT_TRUE(context->fill(c));
    context->save();
    context->intersect_scissor(4, 4, 20, 20);
    context->set_stroke_paint(Paint::color({0, 0, 1, 0.5f}));
    context->stroke_width(3);
    ASSERT_TRUE(context->stroke(c));
    context->restore();
  };
  draw_frame();
  const Lists first = lists_of(*renderer);
  ASSERT_EQ(first.calls.size(), 3u);
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(context->draw_cache().size(), 4u);
  EXPECT_EQ(context->draw_cache().replays(), 0u);
  draw_frame();
  EXPECT_EQ(context->draw_cache().replays(), 4u);
  EXPECT_EQ(lists_of(*renderer), first);
}

// What cannot be drawn again as it is is not kept: a recording a flush cut in two, a gradient fill
// that joined a batch (its vertices name its slot in the batch), a recording for another renderer.
TEST_F(Recording, KeptStrokesAreKeyedByTheirDashesAndDots) {
  // The same device-space commands stroked with another dash pattern, or as a square dot under
  // another turn (its point unmoved), are drawn anew rather than replayed.
  struct Stroke {
    std::vector<float> dashes;
    float turn;  // radians about the dot at (20, 20)
  };
  const auto draw = [&](const Stroke& s) {
    auto c = ctx();
    ASSERT_TRUE(context->begin_frame(c, std::nullopt));
    context->shape_antialias(false);
    context->set_stroke_paint(Paint::color({0, 0, 1, 1}));
    context->stroke_width(4);
    context->line_cap(quenna::context::LineCap::Square);
    context->line_dash(s.dashes, 0);
    context->begin_path();
    context->append_command(Command::move_to({2, 2}));
    context->append_command(Command::line_to({60, 2}));
    ASSERT_TRUE(context->stroke(c));
    context->line_dash({}, 0);
    const float cs = std::cos(s.turn), sn = std::sin(s.turn);
    context->transform({{cs, sn, -sn, cs, 20 - 20 * cs + 20 * sn, 20 - 20 * sn - 20 * cs}});
    context->begin_path();
    context->append_command(Command::move_to({20, 20}));
    context->append_command(Command::line_to({20, 20}));
    ASSERT_TRUE(context->stroke(c));
  };
  draw({{10, 5}, 0});
  const Lists first = lists_of(*renderer);
  ASSERT_TRUE(ctx().flush());
  draw({{5, 10}, 0.5f});
  EXPECT_EQ(context->draw_cache().replays(), 0u);
  EXPECT_NE(lists_of(*renderer), first);
  ASSERT_TRUE(ctx().flush());
  draw({{5, 10}, 0.5f});
  EXPECT_EQ(context->draw_cache().replays(), 2u);
}

TEST_F(Recording, RecordingsThatCannotReplayAreNotKept) {
  context->set_draw_cache(false);  // the recordings are made here
  renderer->begin_recording();
  fill_rect(2, 2, 10, 10);
  ASSERT_TRUE(ctx().flush());
  EXPECT_EQ(renderer->end_recording(), nullptr);

  fill_rect(2, 2, 10, 10);
  renderer->begin_recording();
  context->set_fill_paint(to_paint(quenna::context::LinearGradient{{0, 0}, {0, 10}, {1, 0, 0, 1}, {0, 1, 0, 1}}));
  fill_rect(2, 20, 10, 10);
  EXPECT_EQ(renderer->end_recording(), nullptr);

  renderer->begin_recording();
  context->set_fill_paint(Paint::color({0, 1, 0, 1}));
  fill_rect(30, 30, 4, 4);
  const std::unique_ptr<RecordedDraws> kept = renderer->end_recording();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->calls.size(), 1u);
  auto other = Renderer::create(*backend, {[] { return std::pair<float, float>(64, 64); }, [] { return 1.0f; }});
  ASSERT_TRUE(other);
  const auto replayed = other->replay(*backend, *kept);
  ASSERT_TRUE(replayed);
  EXPECT_FALSE(*replayed);
  EXPECT_TRUE(other->calls().empty());
}

}  // namespace
