// The scene painter and the window renderer drawing real pixels on a headless Mesa context, seen
// through the scene interface: layers, paints, images, custom paints, glyph runs, box shadows, the
// statistics line and a small chrome-like scene.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <regex>

#include "ambrel_quennor/custom_paint.h"
#include "ambrel_quennor/gradient.h"
#include "ambrel_quennor/window_renderer.h"
#include "quenna_test_fonts/font_files.h"
#include "quennor_render_test_support/golden.h"
#include "quennor_render_test_support/near_colour.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using namespace ambrel::geom;
using namespace ambrel::types;
using ambrel_quennor::paint_scene::QuennorScenePainter;
using ambrel_quennor::window_renderer::QuennorWindowRenderer;
using tarnel_egl_test_support::HeadlessGl;
using tarnel_egl_test_support::Image;
using quennor_test::near;
using tarnel_egl_test_support::Rgba;

Rgba rgba(int r, int g, int b, int a = 255) { return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)}; }

const Affine identity;

Blob blob_of(std::vector<std::uint8_t> bytes) { return Blob::from_vector(std::move(bytes)); }

// A solid-colour image of w × h pixels.
ImageBrush solid_image(std::uint32_t w, std::uint32_t h, Rgba color, ImageFormat format = ImageFormat::Rgba8) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), color.begin(), color.end());
  return {ImageData{blob_of(std::move(bytes)), format, ImageAlphaType::Alpha, w, h}, ImageSampler{}};
}

class ScenePainter : public testing::Test {
 protected:
  void start(std::uint32_t width, std::uint32_t height) {
    unsetenv("KESTRIN_BRASTEL_DRAW_LOG");
    unsetenv("KESTRIN_QUENNA_FLUSH_LOG");
    auto headless = HeadlessGl::create(width, height);
    ASSERT_TRUE(headless.has_value()) << headless.error();
    gl = std::move(*headless);
    backend = std::make_unique<tarnel::graphics::gl::GlContext>([this] { return gl->drawable_size(); });
    // The size given here sizes nothing; frames take the drawable size from the window.
    window.emplace(QuennorWindowRenderer::new_active_shared(
        *backend, 1, 1, {[this] { return gl->drawable_size(); }, [] { return 1.0f; }}));
    clear(rgba(0, 0, 0));
  }

  void clear(Rgba c) {
    backend->begin_default_pass(tarnel::graphics::PassAction::clear(
        tarnel::graphics::Color{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}, std::nullopt, 0));
    backend->end_render_pass();
  }

  template <class Draw>
  void frame(Draw&& draw) {
    window->render_with_ctx(*backend, std::forward<Draw>(draw));
  }

  Image pixels() {
    backend->commit_frame();
    return gl->read_pixels();
  }

  std::unique_ptr<HeadlessGl> gl;
  std::unique_ptr<tarnel::graphics::gl::GlContext> backend;
  std::optional<QuennorWindowRenderer> window;
};

TEST_F(ScenePainter, NestedLayersMultiplyTheirAlphaAndIntersectTheirClips) {
  start(64, 32);
  frame([&](QuennorScenePainter& scene) {
    const quenna::context::State before = scene.context.state();
    scene.pop_layer();  // nothing open: nothing happens
    EXPECT_EQ(scene.context.state(), before);
    scene.push_layer(BlendMode{}, 0.5f, identity, Rect{0, 0, 64, 32});
    scene.push_layer(BlendMode{}, 0.8f, identity, Rect{0, 0, 32, 32});
    EXPECT_FLOAT_EQ(scene.context.state().alpha, 0.4f);
    scene.fill(Fill::NonZero, identity, Color{1, 1, 1, 1}, std::nullopt, Rect{0, 0, 64, 16});
    scene.pop_layer();
    EXPECT_FLOAT_EQ(scene.context.state().alpha, 0.5f);
    scene.fill(Fill::NonZero, identity, Color{1, 1, 1, 1}, std::nullopt, Rect{0, 16, 64, 32});
    scene.pop_layer();
    EXPECT_EQ(scene.context.state(), before);
    EXPECT_EQ(scene.layer_depth, 0u);
  });
  const Image image = pixels();
  EXPECT_EQ(image.pixel(10, 8), rgba(102, 102, 102));  // inner layer: alpha 0.5 × 0.8, clipped to x < 32
  EXPECT_EQ(image.pixel(40, 8), rgba(0, 0, 0));
  EXPECT_EQ(image.pixel(40, 24), rgba(128, 128, 128));  // outer layer: 0.5 again
}

TEST_F(ScenePainter, RotatedClipScissorsToItsBoundingBox) {
  start(64, 64);
  frame([&](QuennorScenePainter& scene) {
    // A 20 × 20 square turned 45 degrees about its centre (32, 32): bounds ±14.14.
    const Affine turn = Affine::translate({32, 32}) * Affine::rotate(std::numbers::pi / 4) *
                        Affine::translate({-10, -10});
    scene.push_clip_layer(turn, Rect{0, 0, 20, 20});
    scene.fill(Fill::NonZero, identity, Color{0, 1, 0, 1}, std::nullopt, Rect{0, 0, 64, 64});
    scene.pop_layer();
  });
  // The scissor spans 32 ± 14.14 on both axes: whole pixels 18 to 45 inside, pixels 17 and 46
  // partly (the scissor edge is antialiased), nothing beyond.
  const Image image = pixels();
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const auto in = [](std::uint32_t v) { return v >= 18 && v < 46; };
      const auto out = [](std::uint32_t v) { return v < 17 || v > 46; };
      if (in(x) && in(y)) {
        ASSERT_EQ(image.pixel(x, y), rgba(0, 255, 0)) << x << ", " << y;
      }
      if (out(x) || out(y)) {
        ASSERT_EQ(image.pixel(x, y), rgba(0, 0, 0)) << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(image.pixel(17, 30), rgba(0, 36, 0));
}

TEST_F(ScenePainter, PaintConversions) {
  start(8, 8);
  frame([&](QuennorScenePainter& scene) {
    const Color c{0.2f, 0.4f, 0.6f, 1};
    const quenna::context::Paint one_stop =
        scene.convert_paint(Gradient::linear({0, 0}, {10, 0}, {ColorStop{0.3f, c}}));
    EXPECT_EQ(one_stop.inner_color, (quenna::context::Color{0.2f, 0.4f, 0.6f, 1}));
    EXPECT_EQ(one_stop.outer_color, one_stop.inner_color);
    EXPECT_FLOAT_EQ(one_stop.feather, 10);
    const quenna::context::Paint sweep = scene.convert_paint(
        Gradient::sweep({4, 4}, 0, 6, {ColorStop{0, c}, ColorStop{1, Color{1, 0, 0, 1}}}));
    EXPECT_EQ(sweep, quenna::context::Paint::color({0.2f, 0.4f, 0.6f, 1}));
    EXPECT_EQ(scene.convert_paint(Gradient::linear({0, 0}, {1, 1})), quenna::context::Paint::color({0, 0, 0, 0}));
    const quenna::context::Paint radial = scene.convert_paint(
        Gradient{RadialGradientPosition{{0, 0}, 2, {5, 6}, 10}, Extend::Pad, {ColorStop{0, c}, ColorStop{1, c}}});
    EXPECT_EQ(radial.xform, quenna::math::Transform::translate(5, 6));
    EXPECT_FLOAT_EQ(radial.radius, 6);
    EXPECT_FLOAT_EQ(radial.feather, 8);
    // A custom payload that is not a paint record, and a record without a source, paint nothing.
    EXPECT_EQ(scene.convert_paint(CustomPayload{std::make_shared<const std::any>(5)}),
              quenna::context::Paint::color({0, 0, 0, 0}));
    EXPECT_EQ(scene.convert_paint(CustomPayload::of({12345, 8, 8, 1})), quenna::context::Paint::color({0, 0, 0, 0}));
  });
  EXPECT_EQ(ambrel_quennor::paint_scene::bgra_to_rgba(std::vector<std::uint8_t>{1, 2, 3, 4, 5}),
            (std::vector<std::uint8_t>{3, 2, 1, 4, 5}));
}

TEST(GradientRamps, StopsTexelsAndWidths) {
  namespace gradient = ambrel_quennor::gradient;
  const float nan = std::nanf("");
  const Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  // Offsets: one that is not a number takes the one before, one below an earlier one moves up.
  std::vector<ColorStop> drawn;
  gradient::drawn_stops(
      std::vector<ColorStop>{{nan, red}, {0.6f, Color{2, -1, nan, 0.5f}}, {0.2f, blue}, {nan, red}, {1e30f, blue}}, drawn);
  const std::vector<float> offsets{0, 0.6f, 0.6f, 0.6f, 1e6f};
  ASSERT_EQ(drawn.size(), offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_FLOAT_EQ(drawn[i].offset, offsets[i]) << i;
  EXPECT_EQ(drawn[1].color, (Color{1, 0, 0, 0.5f}));

  // A padded ramp also holds the stops beyond 0 and 1; a repeated one holds 0 to 1.
  const std::vector<ColorStop> wide{{-1, red}, {1, blue}};
  EXPECT_EQ(gradient::ramp_span(wide, Extend::Pad).first, -1);
  EXPECT_EQ(gradient::ramp_span(wide, Extend::Repeat).first, 0);

  for (const auto& [length, width] : std::vector<std::pair<double, std::uint32_t>>{
           {0, 16}, {double(nan), 16}, {-5, 16}, {0.5, 16}, {6.25, 128}, {8, 128}, {8.0625, 256}, {1e12, 4096}}) {
    EXPECT_EQ(gradient::ramp_width(length), width) << length;
  }

  // Red to transparent blue: half-way, premultiplied mixing keeps red, mixing as given is purple.
  const std::vector<ColorStop> fading{{0, red}, {1, Color{0, 0, 1, 0}}};
  std::vector<std::uint8_t> texels;
  gradient::ramp_texels(fading, {}, 3, InterpolationAlphaSpace::Premultiplied, texels);
  EXPECT_EQ(texels, (std::vector<std::uint8_t>{255, 0, 0, 255, 128, 0, 0, 128, 0, 0, 0, 0}));
  gradient::ramp_texels(fading, {}, 3, InterpolationAlphaSpace::Unpremultiplied, texels);
  EXPECT_EQ(texels, (std::vector<std::uint8_t>{255, 0, 0, 255, 64, 0, 64, 128, 0, 0, 0, 0}));
  // A hard stop: the later colour from its offset on.
  gradient::ramp_texels(std::vector<ColorStop>{{0.5f, red}, {0.5f, blue}}, {}, 3,
                        InterpolationAlphaSpace::Premultiplied, texels);
  EXPECT_EQ(texels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}));
}

// Strips of 64 × 8 pixels, each a gradient from x = 0 to 64 (radial ones about (32, y)).
TEST_F(ScenePainter, GradientsDrawEveryStopAtItsOffsetAndSpread) {
  start(64, 56);
  const Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  const auto strip = [](int i) { return Rect{0, 8.0 * i, 64, 8.0 * i + 8}; };
  const auto linear = [](int i, Extend extend, std::vector<ColorStop> stops, double x1 = 64) {
    return Gradient{LinearGradientPosition{{0, 8.0 * i}, {x1, 8.0 * i}}, extend, std::move(stops)};
  };
  frame([&](QuennorScenePainter& scene) {
    const Gradient rows[] = {
        linear(0, Extend::Pad, {{0, red}, {0.5f, green}, {1, blue}}),
        linear(1, Extend::Pad, {{0.25f, red}, {0.75f, blue}}),         // two stops inside: the context's gradient
        linear(2, Extend::Pad, {{-1, red}, {1, blue}}),                 // CSS allows stops beyond the line
        linear(3, Extend::Repeat, {{0, red}, {1, blue}}, 16),
        linear(4, Extend::Reflect, {{0, red}, {1, blue}}, 16),
        Gradient{RadialGradientPosition{{32, 44}, 0, {32, 44}, 8}, Extend::Repeat, {{0, red}, {1, blue}}},
        Gradient{RadialGradientPosition{{32, 52}, 4, {32, 52}, 12}, Extend::Reflect, {{0, red}, {1, blue}}},
    };
    for (int i = 0; i < 7; ++i) scene.fill(Fill::NonZero, identity, rows[i], std::nullopt, strip(i));
  });
  const Image image = pixels();
  const int y = 4;
  EXPECT_TRUE(near(image.pixel(32, y), rgba(0, 255, 0), 6));
  EXPECT_TRUE(near(image.pixel(16, y), rgba(128, 128, 0), 6));
  EXPECT_TRUE(near(image.pixel(8, y + 8), rgba(255, 0, 0), 0));
  EXPECT_TRUE(near(image.pixel(32, y + 8), rgba(128, 0, 128), 6));
  EXPECT_TRUE(near(image.pixel(60, y + 8), rgba(0, 0, 255), 0));
  EXPECT_TRUE(near(image.pixel(0, y + 16), rgba(128, 0, 128), 6));
  // Repeat every 16 pixels: blue just before 16, red again from it; reflect: blue at 16, red at 32.
  EXPECT_TRUE(near(image.pixel(15, y + 24), rgba(0, 0, 255), 24));
  EXPECT_TRUE(near(image.pixel(16, y + 24), rgba(255, 0, 0), 24));
  EXPECT_TRUE(near(image.pixel(15, y + 32), rgba(0, 0, 255), 24));
  EXPECT_TRUE(near(image.pixel(32, y + 32), rgba(255, 0, 0), 24));
  EXPECT_TRUE(near(image.pixel(56, y + 32), rgba(128, 0, 128), 24));
  // Radial repeat every 8 pixels from the centre; reflect from radius 4 to 12, back at 20.
  EXPECT_TRUE(near(image.pixel(32 + 7, 44), rgba(0, 0, 255), 40));
  EXPECT_TRUE(near(image.pixel(32 + 8, 44), rgba(255, 0, 0), 40));
  EXPECT_TRUE(near(image.pixel(32 + 12, 52), rgba(0, 0, 255), 40));
  EXPECT_TRUE(near(image.pixel(32 + 20, 52), rgba(255, 0, 0), 40));
  EXPECT_TRUE(near(image.pixel(32 + 2, 52), rgba(209, 0, 46), 16));  // inside the start circle: reflected too
}

// Ramps are kept across frames by their colours, and a frame of more gradients than the cache
// holds draws them all with no more textures than that.
TEST_F(ScenePainter, RampTexturesAreKeptAndBounded) {
  start(128, 64);
  namespace gradient = ambrel_quennor::gradient;
  const auto gradients = [&](int count) {
    frame([&](QuennorScenePainter& scene) {
      for (int i = 0; i < count; ++i) {
        const Color middle{float(i) / float(count), 1, 0, 1};
        const Rect r{double(i % 16) * 8, double(i / 16) * 8, double(i % 16) * 8 + 8, double(i / 16) * 8 + 8};
        scene.fill(Fill::NonZero, identity,
                   Gradient::linear({r.x0, 0}, {r.x1, 0}, {{0, Color{0, 0, 0, 1}}, {0.5f, middle}, {1, Color{0, 0, 0, 1}}}),
                   std::nullopt, r);
      }
    });
  };
  gradients(3);
  EXPECT_EQ(window->ramp_textures().size(), 3u);
  gradients(3);
  EXPECT_EQ(window->ramp_textures().size(), 3u) << "the same ramps again";
  gradients(128);
  EXPECT_LE(window->ramp_textures().size(), gradient::RampTextures::max_entries);
  const Image image = pixels();
  // Pixel centres at 4.5 of 8: 7/8 of the middle colour.
  for (const int i : {0, 40, 100, 127}) {
    const Rgba expected = rgba(int(std::lround(0.875 * 255 * i / 128)), 223, 0);
    EXPECT_TRUE(near(image.pixel(std::uint32_t(i % 16) * 8 + 4, std::uint32_t(i / 16) * 8 + 4), expected, 3)) << i;
  }
}

TEST_F(ScenePainter, ImagesAreUploadedOncePerSize) {
  start(16, 16);
  const ImageBrush bgra = solid_image(4, 4, rgba(255, 0, 0), ImageFormat::Bgra8);  // stored B, G, R, A: blue
  const auto draw = [&](const ImageBrush& brush) {
    frame([&](QuennorScenePainter& scene) {
      scene.fill(Fill::NonZero, Affine::translate({2, 2}), brush, std::nullopt, Rect{0, 0, 4, 4});
    });
  };
  draw(bgra);
  const ambrel_quennor::ImageTextureKey key{bgra.image.data.id(), 0};
  const auto first = window->image_textures().at(key);
  draw(bgra);
  EXPECT_EQ(window->image_textures().size(), 1u);
  EXPECT_EQ(window->image_textures().at(key).image, first.image);
  EXPECT_EQ(pixels().pixel(3, 3), rgba(0, 0, 255));
  // The same blob with another size replaces its texture.
  ImageBrush wider = bgra;
  wider.image.width = 2;
  draw(wider);
  EXPECT_EQ(window->image_textures().at(key).width, 2u);
  // A blob too short for its size paints nothing and keeps nothing.
  ImageBrush broken = solid_image(4, 4, rgba(0, 255, 0));
  broken.image.height = 400;
  draw(broken);
  EXPECT_FALSE(window->image_textures().contains({broken.image.data.id(), 0}));
}

class Checkerboard final : public ambrel_quennor::custom_paint::CustomPaintSource {
 public:
  ambrel_quennor::custom_paint::CustomPaintResult render(std::uint32_t, std::uint32_t, double) override {
    renders += 1;
    std::vector<std::uint8_t> rgba(4 * 2 * 4, 255);  // 4 × 2 pixels of opaque white, the top row red
    for (int x = 0; x < 4; ++x) rgba[x * 4 + 1] = rgba[x * 4 + 2] = 0;
    return ambrel_quennor::custom_paint::CustomPixels{std::make_shared<const std::vector<std::uint8_t>>(rgba), 4, 2};
  }
  int renders = 0;
};

TEST_F(ScenePainter, CustomPaintsFitTheirBoxOrDrawNothing) {
  start(32, 32);
  frame([&](QuennorScenePainter& scene) {
    // No source registered: nothing visible, still one fill.
    scene.fill(Fill::NonZero, identity, CustomPayload::of({777, 16, 16, 1}), std::nullopt, Rect{0, 0, 16, 16});
    EXPECT_EQ(scene.fills, 1u);
  });
  EXPECT_EQ(pixels().pixel(8, 8), rgba(0, 0, 0));

  auto source = std::make_shared<Checkerboard>();
  ambrel_quennor::custom_paint::register_custom_paint_source(778, source);
  for (int i = 0; i < 2; ++i) {
    frame([&](QuennorScenePainter& scene) {
      // A 4 × 2 texture fitted into 16 × 16: 16 × 8 centred, from y = 4 to 12.
      scene.fill(Fill::NonZero, Affine::translate({8, 8}), CustomPayload::of({778, 16, 16, 1}), std::nullopt,
                 Rect{0, 0, 16, 16});
    });
  }
  ambrel_quennor::custom_paint::register_custom_paint_source(778, nullptr);
  EXPECT_EQ(source->renders, 2);
  EXPECT_EQ(window->custom_textures().size(), 1u);
  const Image image = pixels();
  EXPECT_EQ(image.pixel(16, 11), rgba(0, 0, 0));  // above the fitted texture
  EXPECT_EQ(image.pixel(16, 13), rgba(255, 0, 0));
  EXPECT_EQ(image.pixel(16, 18), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(16, 21), rgba(0, 0, 0));
}

TEST_F(ScenePainter, GlyphRunsRegisterFontsOnceAndHonourTheFace) {
  start(64, 32);
  const FontData face0{blob_of(quenna_test::read_file(quenna_test::collection_fixture)), 0};
  const FontData face1{face0.data, 1};
  const std::vector<Glyph> one{Glyph{1, 4, 24}};
  frame([&](QuennorScenePainter& scene) {
    scene.draw_glyphs(face0, 20, true, {}, Fill::NonZero, Color{1, 1, 1, 1}, 1, identity, std::nullopt, one);
    scene.draw_glyphs(face1, 20, true, {}, Fill::NonZero, Color{1, 1, 1, 1}, 1, Affine::translate({30, 0}),
                      std::nullopt, one);
    scene.draw_glyphs(face0, 20, true, {}, Fill::NonZero, Color{1, 1, 1, 1}, 1, identity, std::nullopt, {});
    EXPECT_EQ(scene.glyph_runs, 2u);  // the empty run counts nothing
    EXPECT_EQ(scene.glyphs, 2u);
  });
  frame([&](QuennorScenePainter& scene) {
    scene.draw_glyphs(face0, 20, true, {}, Fill::NonZero, Color{1, 1, 1, 1}, 1, identity, std::nullopt, one);
  });
  EXPECT_EQ(window->font_registry().size(), 2u);
  EXPECT_EQ(window->context()->fonts().font_count(), 2u);
  const Image image = pixels();
  // Face 0 is a square and face 1 a triangle: the top-left corner of the glyph box tells them apart.
  EXPECT_EQ(image.pixel(6, 9), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(36, 9), rgba(0, 0, 0));
  EXPECT_EQ(image.pixel(44, 20), rgba(255, 255, 255));
  // Bytes that are no font skip the run.
  frame([&](QuennorScenePainter& scene) {
    scene.draw_glyphs(FontData{blob_of({1, 2, 3}), 0}, 20, true, {}, Fill::NonZero, Color{1, 1, 1, 1}, 1, identity,
                      std::nullopt, one);
    EXPECT_EQ(scene.glyph_runs, 0u);
  });
}

TEST_F(ScenePainter, BoxShadowWithoutBlurCoversTheRectangle) {
  start(32, 32);
  frame([&](QuennorScenePainter& scene) {
    scene.draw_box_shadow(identity, Rect{8, 8, 24, 24}, Color{1, 1, 1, 1}, 0, 0);
    EXPECT_EQ(scene.fills, 1u);
  });
  const Image image = pixels();
  EXPECT_EQ(image.pixel(7, 16), rgba(0, 0, 0));
  EXPECT_EQ(image.pixel(8, 16), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(23, 23), rgba(255, 255, 255));
  EXPECT_EQ(image.pixel(24, 16), rgba(0, 0, 0));
}

// Blurred shadows come from textures kept by shape: one per shape while a frame draws it, and no
// more than the cache holds once older shapes are no longer drawn.
TEST_F(ScenePainter, BlurredShadowTexturesAreKeptByShapeAndDroppedWhenUnused) {
  start(64, 64);
  // Shapes differ by their deviation (a long box's straight middle is stretched, whatever its length).
  const auto shadows = [&](double first_deviation, int count) {
    frame([&](QuennorScenePainter& scene) {
      for (int i = 0; i < count; ++i) {
        scene.draw_box_shadow(identity, Rect{10, 10, 50, 30}, Color{0, 0, 0, 0.5f}, 0, first_deviation + 0.25 * i);
      }
      EXPECT_EQ(scene.fills, std::uint32_t(count)) << "a shadow counts as one fill";
    });
  };
  shadows(1, 40);
  EXPECT_EQ(window->shadow_textures().size(), 40u);
  shadows(1, 40);
  EXPECT_EQ(window->shadow_textures().size(), 40u) << "the same shapes again";
  shadows(20, 40);
  shadows(40, 40);
  EXPECT_EQ(window->shadow_textures().size(), ambrel_quennor::box_shadow::ShadowTextures::max_entries);
}

TEST_F(ScenePainter, StrokesTakeTheStartCapAtBothEnds) {
  start(48, 16);
  Stroke style;
  style.width = 6;
  style.start_cap = Cap::Round;
  style.end_cap = Cap::Square;
  frame([&](QuennorScenePainter& scene) {
    scene.stroke(style, identity, Color{1, 1, 1, 1}, std::nullopt, Line{{8, 8}, {40, 8}});
  });
  const Image image = pixels();
  // Round at both ends: the corners of a square cap stay empty.
  EXPECT_EQ(image.pixel(42, 5), rgba(0, 0, 0));
  EXPECT_EQ(image.pixel(5, 5), rgba(0, 0, 0));
  EXPECT_EQ(image.pixel(42, 8), rgba(255, 255, 255));
}

TEST_F(ScenePainter, DrawsOverWhatTheFrameHolds) {
  start(16, 16);
  clear(rgba(54, 43, 85));
  frame([&](QuennorScenePainter& scene) {
    scene.fill(Fill::NonZero, identity, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 8, 16});
  });
  const Image image = pixels();
  EXPECT_EQ(image.pixel(4, 4), rgba(255, 0, 0));
  EXPECT_EQ(image.pixel(12, 4), rgba(54, 43, 85));  // no clear
}

TEST_F(ScenePainter, StatisticsLine) {
  start(16, 16);
  const auto paint_frame = [&] {
    frame([&](QuennorScenePainter& scene) {
      scene.fill(Fill::NonZero, identity, Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 8, 8});
      scene.draw_box_shadow(identity, Rect{2, 2, 6, 6}, Color{0, 0, 0, 1}, 1, 2);
      scene.stroke(Stroke{}, identity, Color{1, 1, 1, 1}, std::nullopt, Rect{1, 1, 9, 9});
    });
  };
  testing::internal::CaptureStderr();
  paint_frame();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  setenv("KESTRIN_BRASTEL_DRAW_LOG", "", 1);
  testing::internal::CaptureStderr();
  paint_frame();
  const std::string line = testing::internal::GetCapturedStderr();
  unsetenv("KESTRIN_BRASTEL_DRAW_LOG");
  EXPECT_TRUE(std::regex_match(line, std::regex("\\[quenna-paint\\] fills=2 fill=\\d+\\.\\d\\dms strokes=1 "
                                                "stroke=\\d+\\.\\d\\dms glyph_runs=0 glyphs=0 glyph=0\\.00ms\n")))
      << line;
}

TEST_F(ScenePainter, HostileInputDrawsNothingWrongAndEnds) {
  start(32, 32);
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const FontData dejavu{blob_of(quenna_test::read_file(quenna_test::dejavu_sans)), 0};
  const std::vector<Glyph> glyphs{Glyph{0xFFFFFFFFu, float(nan), 3}, Glyph{36, 1e30f, -1e30f}, Glyph{36, 4, 20}};
  Stroke wide;
  wide.width = nan;
  BezPath odd;
  odd.line_to({5, 5});
  odd.curve_to({1, 1}, {2, 2}, {3, 3});
  odd.close_path();
  odd.quad_to({nan, 1}, {inf, 2});
  frame([&](QuennorScenePainter& scene) {
    scene.push_layer(BlendMode{}, float(nan), Affine({inf, 0, 0, nan, 0, 0}), Rect{0, 0, 10, 10});
    scene.fill(Fill::NonZero, identity, Color{1, 0, 0, 1}, std::nullopt, Rect{nan, 0, inf, 5});
    scene.pop_layer();
    scene.fill(Fill::EvenOdd, identity, Color{1, 0, 0, 1}, std::nullopt, odd);
    scene.fill(Fill::NonZero, identity, Color{1, 0, 0, 1}, std::nullopt, BezPath());
    scene.stroke(wide, identity, Color{1, 1, 1, 1}, std::nullopt, Line{{0, 0}, {1e12, 1e12}});
    scene.fill(Fill::NonZero, identity, solid_image(0, 0, rgba(1, 2, 3)), std::nullopt, Rect{0, 0, 4, 4});
    scene.fill(Fill::NonZero, identity, Color{1, 0, 0, 1}, std::nullopt, RoundedRect(Rect{0, 0, 1e9, 1e9}, 1e8));
    for (const float size : {1e9f, -5.0f, 0.0f, float(nan), 3000.0f}) {
      scene.draw_glyphs(dejavu, size, true, {}, Fill::NonZero, Color{1, 1, 1, 1}, 1, identity, std::nullopt, glyphs);
    }
    scene.draw_box_shadow(identity, Rect{0, 0, 8, 8}, Color{0, 0, 0, 1}, nan, inf);
    // Blurred shadows of absurd sizes are drawn from textures of bounded size.
    scene.draw_box_shadow(identity, Rect{0, 0, 8, 8}, Color{0, 0, 0, 1}, nan, 2);
    scene.draw_box_shadow(identity, Rect{0, 0, 1e9, 1e9}, Color{0, 0, 0, 1}, 1e8, 0.5);
    scene.draw_box_shadow(identity, Rect{-inf, 0, 8, 8}, Color{0, 0, 0, 1}, 0, 4);
    scene.draw_box_shadow(identity, Rect{0, 0, 8, 8}, Color{0, 0, 0, 1}, 0, 1e12);
    // Gradients of a million stops, of stops that are no numbers and of absurd geometry.
    Gradient many;
    for (int i = 0; i < 1'000'000; ++i) many.stops.push_back({float(i % 1000) / 999.0f, Color{1, float(i % 2), 0, 1}});
    many.stops.push_back({float(nan), Color{float(nan), 0, float(inf), 1}});
    for (const Extend extend : {Extend::Pad, Extend::Repeat, Extend::Reflect}) {
      for (const GradientKind& kind : {GradientKind{LinearGradientPosition{{0, 0}, {32, 0}}},
                                       GradientKind{LinearGradientPosition{{nan, 0}, {inf, 0}}},
                                       GradientKind{LinearGradientPosition{{1, 1}, {1, 1}}},
                                       GradientKind{RadialGradientPosition{{4, 4}, 0, {4, 4}, float(inf)}},
                                       GradientKind{RadialGradientPosition{{4, 4}, 3, {4, 4}, 3}},
                                       GradientKind{RadialGradientPosition{{4, 4}, 9, {4, 4}, -2}}}) {
        many.kind = kind;
        many.extend = extend;
        scene.fill(Fill::NonZero, identity, many, std::nullopt, Rect{0, 0, 32, 32});
        scene.stroke(Stroke{}, Affine({nan, 0, 0, inf, 0, 0}), many, Affine::scale(1e-30), Rect{0, 0, 32, 32});
      }
    }
  });
  // A sane frame afterwards draws as usual.
  frame([&](QuennorScenePainter& scene) {
    scene.fill(Fill::NonZero, identity, Color{0, 1, 0, 1}, std::nullopt, Rect{0, 0, 32, 32});
  });
  EXPECT_EQ(pixels().pixel(16, 16), rgba(0, 255, 0));
}

// A small piece of browser chrome through the scene interface: a toolbar, a focused field with an
// outline ring and an inset shadow, a translucent outlined button, a card with a box shadow, a
// gradient, an image, text and a clipped, translucent layer.
// A small chrome-like scene: a toolbar with an address field (outline ring, inset shadow, text),
// a button with a translucent outline and an icon, and a card with a shadow, a gradient header in
// a translucent layer and a caption. `button` is the button's colour.
struct ChromeScene {
  FontData dejavu{blob_of(quenna_test::read_file(quenna_test::dejavu_sans)), 0};
  FontData liberation{blob_of(quenna_test::read_file(quenna_test::liberation_sans)), 0};
  ImageBrush icon = solid_image(12, 12, rgba(250, 200, 40));

  static std::vector<Glyph> glyphs_of(const std::string& path, std::u32string_view text, float size) {
    std::vector<Glyph> out;
    float x = 0;
    for (const char32_t c : text) {
      out.push_back({quenna_test::glyph_index(path, c), x, 0});
      x += size * 0.58f;
    }
    return out;
  }

  void draw(QuennorScenePainter& scene, Color button_color = Color::rgba8(59, 52, 72)) const {
      scene.fill(Fill::NonZero, identity, Color::rgba8(32, 28, 40), std::nullopt, Rect{0, 0, 200, 36});
      // The address field: an outline ring (outer edge clockwise, inner anticlockwise), its background
      // and an inset shadow (the padding box with a smaller rounded hole, even-odd).
      BezPath ring;
      const Rect outer{6, 6, 150, 30};
      const Rect inner{8, 8, 148, 28};
      ring.extend(to_path(RoundedRect(outer, 6.0), 0.1).elements());
      // The inner edge traced the other way round (with bevelled corners).
      ring.move_to({inner.x0 + 4, inner.y0});
      ring.line_to({inner.x0, inner.y0 + 4});
      ring.line_to({inner.x0, inner.y1 - 4});
      ring.line_to({inner.x0 + 4, inner.y1});
      ring.line_to({inner.x1 - 4, inner.y1});
      ring.line_to({inner.x1, inner.y1 - 4});
      ring.line_to({inner.x1, inner.y0 + 4});
      ring.line_to({inner.x1 - 4, inner.y0});
      ring.close_path();
      scene.fill(Fill::NonZero, identity, Color::rgba8(202, 95, 166), std::nullopt, ring);
      scene.fill(Fill::NonZero, identity, Color::rgba8(22, 19, 29), std::nullopt, RoundedRect(inner, 4.0));
      BezPath inset = to_path(RoundedRect(inner, 4.0), 0.1);
      inset.extend(to_path(RoundedRect(Rect{11, 11, 145, 25}, 2.0), 0.1).elements());
      scene.push_clip_layer(identity, inner);
      scene.fill(Fill::EvenOdd, identity, Color{0, 0, 0, 0.6f}, std::nullopt, inset);
      scene.pop_layer();
      scene.draw_glyphs(dejavu, 12, true, {}, Fill::NonZero, Color::rgba8(245, 240, 249), 1,
                        Affine::translate({14, 22}), std::nullopt,
                        glyphs_of(quenna_test::dejavu_sans, U"kestrin://start", 12));
      // A button: a translucent fill and outline.
      const RoundedRect button(Rect{158, 6, 194, 30}, 6.0);
      scene.fill(Fill::NonZero, identity, button_color, std::nullopt, button);
      Stroke outline;
      outline.width = 1;
      scene.stroke(outline, identity, Color{151 / 255.0f, 135 / 255.0f, 174 / 255.0f, 0.5f}, std::nullopt, button);
      scene.fill(Fill::NonZero, Affine::translate({170, 12}), icon, std::nullopt, Rect{0, 0, 12, 12});
      // A card with a box shadow and a gradient header, inside a translucent clip layer.
      scene.draw_box_shadow(Affine::translate({0, 4}), Rect{16, 48, 184, 112}, Color{0, 0, 0, 0.5f}, 8, 4);
      scene.fill(Fill::NonZero, identity, Color::rgba8(245, 240, 249), std::nullopt,
                 RoundedRect(Rect{16, 48, 184, 112}, 8.0));
      scene.push_layer(BlendMode{}, 0.9f, identity, Rect{16, 48, 184, 80});
      scene.fill(Fill::NonZero, identity,
                 Gradient::linear({16, 48}, {184, 48},
                                  {ColorStop{0, Color::rgba8(202, 95, 166)}, ColorStop{1, Color::rgba8(80, 60, 160)}}),
                 std::nullopt, RoundedRect(Rect{16, 48, 184, 96}, 8.0));
      scene.pop_layer();
      scene.draw_glyphs(liberation, 14, true, {}, Fill::NonZero, Color::rgba8(32, 28, 40), 1,
                        Affine::translate({26, 100}), std::nullopt,
                        glyphs_of(quenna_test::liberation_sans, U"Curated experiences", 14));
      scene.fill(Fill::NonZero, identity, Color{1, 1, 1, 1}, std::nullopt, Circle{{170, 64}, 6});
  }
};

TEST_F(ScenePainter, ChromeLikeScene) {
  start(200, 120);
  clear(rgba(54, 43, 85));
  const ChromeScene chrome;
  frame([&](QuennorScenePainter& scene) { chrome.draw(scene); });
  const Image image = pixels();
  EXPECT_EQ(image.pixel(60, 7), rgba(202, 95, 166));   // the outline ring
  EXPECT_EQ(image.pixel(90, 18), rgba(22, 19, 29));    // the field: the ring's hole and the inset shadow's hole
  EXPECT_EQ(image.pixel(90, 9), rgba(9, 8, 12));       // the inset shadow's band
  // The button outline, drawn once at half alpha over the toolbar (twice would give 122, 108, 141).
  const Rgba outline = image.pixel(175, 30);
  EXPECT_NEAR(outline[0], 91.5, 1);
  EXPECT_NEAR(outline[1], 81.5, 1);
  EXPECT_NEAR(outline[2], 107, 1);
  const std::string problem = quennor_test::compare_with_golden(image, AMBREL_QUENNOR_GOLDEN, "chrome_scene");
  EXPECT_TRUE(problem.empty()) << problem;
}

// A frame drawn again is replayed from the draws the vector context kept, to the same pixels; a
// draw that changed is drawn anew, as a renderer that keeps nothing draws it.
TEST_F(ScenePainter, KeptDrawsReplayToTheSamePixels) {
  start(200, 120);
  const ChromeScene chrome;
  const auto draw = [&](Color button) {
    clear(rgba(54, 43, 85));
    frame([&](QuennorScenePainter& scene) { chrome.draw(scene, button); });
    return pixels().rgba;
  };
  const Color grey = Color::rgba8(59, 52, 72);
  const Color green = Color::rgba8(20, 160, 60);
  const quenna::context::DrawCache& cache = window->context()->draw_cache();
  const std::vector<std::uint8_t> first = draw(grey);
  EXPECT_EQ(cache.replays(), 0u);
  EXPECT_GT(cache.size(), 5u);
  const std::vector<std::uint8_t> again = draw(grey);
  // Every draw but the gradient fills (the header and the shadow), which join a batch of gradients.
  EXPECT_EQ(cache.replays(), cache.size());
  EXPECT_EQ(again, first);

  const std::uint64_t replays = cache.replays();
  const std::vector<std::uint8_t> changed = draw(green);
  EXPECT_EQ(cache.replays(), replays + (cache.size() - 2));  // not the old button fill, nor the new one
  window->context()->set_draw_cache(false);
  EXPECT_EQ(changed, draw(green));
  EXPECT_NE(changed, first);
}

}  // namespace
