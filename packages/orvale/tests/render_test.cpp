// Real pixels: frames of the framework drawn by Mesa on a headless EGL context and read back.
// llvmpipe gives the same bytes on every run, so the colours are compared exactly.

#include <gtest/gtest.h>

#include <functional>

#include "orvale/context.h"
#include "orvale/shapes.h"
#include "orvale/text.h"
#include "orvale/texture.h"
#include "orvale/ui/ui_context.h"
#include "orvale/window.h"
#include "support/framework.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using namespace orvale;
using tarnel_egl_test_support::HeadlessGl;
using tarnel_egl_test_support::Rgba;

// Size of both the GL surface and the screen. With a scale of 1, drawing coordinates and pixel
// coordinates are the same, which the probes below depend on.
constexpr std::uint32_t width = 160;
constexpr std::uint32_t height = 120;
// The same colour twice, for clearing and for comparing. Change both together, along with the 54
// and 85 written out in the text test.
const color::Color background = color::from_rgba(54, 43, 85, 255);
const Rgba background_rgba{54, 43, 85, 255};

// One GL context for the whole process: frameworks started one after the other share it.
HeadlessGl* headless() {
  // The initialiser runs once, so a failure is remembered too and later tests get the same null
  // pointer.
  static HeadlessGl* made = [] {
    auto gl = HeadlessGl::create(width, height);
    if (!gl) {
      ADD_FAILURE() << gl.error();
      return static_cast<HeadlessGl*>(nullptr);
    }
    // Ownership passes to the static pointer and nothing deletes it, so the context outlives every
    // stage drawn on it.
    return gl->release();
  }();
  return made;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use the context
    // without a check.
    ASSERT_NE(headless(), nullptr);
    orvale_test::set_screen(width, height, 1.0f);
    headless()->bind_framebuffer();
    auto backend = std::make_unique<tarnel::graphics::gl::GlContext>([] { return headless()->drawable_size(); });
    // The future looks at draw_ on each poll, so a test can swap the drawing without a new stage.
    // Returning false keeps the future pending, and thus polled again in the next frame.
    stage_ = orvale_test::start(std::move(backend), orvale_test::each_frame([this] {
      window::clear_background(background);
      if (draw_) draw_();
      return false;
    }));
  }

  // Runs frames with the drawing and reads the result.
  tarnel_egl_test_support::Image frames(std::function<void()> draw, int count = 1) {
    // The drawing stays installed after the call, but runs again only in a later frame, and a
    // later call replaces it first. It may therefore capture the caller's locals by reference.
    draw_ = std::move(draw);
    for (int i = 0; i < count; ++i) {
      stage_->update();
      stage_->draw();
    }
    return headless()->read_pixels();
  }

  std::unique_ptr<Stage> stage_;
  std::function<void()> draw_;
};

TEST_F(RenderTest, RectanglesAndOutlines) {
  const auto image = frames([] {
    shapes::draw_rectangle(10, 10, 20, 10, {1, 0, 0, 1});
    shapes::draw_rectangle(20, 15, 20, 10, {0, 0, 1, 0.5f});
    shapes::draw_rectangle_lines(60, 10, 30, 20, 4, {0, 1, 0, 1});
  });
  struct Probe {
    std::uint32_t x, y;
    Rgba colour;
  };
  // The blue's alpha of 0.5 works out as 127/255. Over red that leaves 255 * 128/255 = 128 red and
  // 127 blue; over the background, 54 becomes 27, 43 becomes 22 and 85 becomes 43 + 127 = 170.
  // Alpha is blended as well, to about 0.75, or 191. The other probes sit on either side of an
  // edge: the outline starts at x = 60 with a band of 2, so 61 is green and 62 is not.
  for (const Probe p : {Probe{10, 10, {255, 0, 0, 255}}, Probe{19, 19, {255, 0, 0, 255}},
                        Probe{30, 10, background_rgba}, Probe{9, 10, background_rgba},
                        // Half-transparent blue over red, and over the background.
                        Probe{25, 17, {128, 0, 127, 191}}, Probe{35, 22, {27, 22, 170, 191}},
                        // The outline is a band of half the thickness inside the rectangle.
                        Probe{60, 10, {0, 255, 0, 255}}, Probe{61, 25, {0, 255, 0, 255}},
                        Probe{62, 20, background_rgba}, Probe{89, 29, {0, 255, 0, 255}},
                        Probe{90, 20, background_rgba}, Probe{0, 0, background_rgba}}) {
    EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
  }
}

TEST_F(RenderTest, TexturedQuadsWithSourceFlipAndTint) {
  // Row by row from the top: red, green, then blue, white.
  const std::vector<std::uint8_t> quadrants{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const texture::Texture2D picture = texture::Texture2D::from_rgba8(2, 2, quadrants);
  // Nearest keeps each texel a flat 10 by 10 block once the picture is stretched to 20 by 20.
  get_plovek_context().texture_set_filter(picture.raw_texture_id(), tarnel::graphics::FilterMode::Nearest,
                                          tarnel::graphics::MipmapFilter::None);
  const auto image = frames([&] {
    texture::DrawTextureParams big;
    big.dest_size = math::Vec2{20, 20};
    texture::draw_texture_ex(picture, 10, 10, color::WHITE, big);
    texture::DrawTextureParams flipped = big;
    flipped.flip_y = true;
    texture::draw_texture_ex(picture, 40, 10, color::WHITE, flipped);
    texture::DrawTextureParams white_texel;
    white_texel.dest_size = math::Vec2{10, 10};
    // The source is in texels: column 1, row 1 is the white one, so the pixel shows the tint
    // itself, with 0.5 coming out as 127.
    white_texel.source = math::Rect{1, 1, 1, 1};
    texture::draw_texture_ex(picture, 70, 10, {0.5f, 1, 1, 1}, white_texel);
  });
  EXPECT_EQ(image.pixel(12, 12), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(image.pixel(27, 12), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(image.pixel(12, 27), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(image.pixel(27, 27), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(image.pixel(42, 12), (Rgba{0, 0, 255, 255})) << "flipped upside down";
  // Green was at the top right and is now at the bottom right: the flip swaps rows, not columns.
  EXPECT_EQ(image.pixel(57, 27), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(image.pixel(75, 15), (Rgba{127, 255, 255, 255})) << "the tint multiplies the texel";
  EXPECT_EQ(image.pixel(80, 15), background_rgba);
}

TEST_F(RenderTest, TextShowsTheGlyphCoverage) {
  const float x = 20;
  const float baseline = 50;
  const auto image = frames([&] { (void)text::draw_text("Kg", x, baseline, 24, color::WHITE); });
  const text::Font& font = get_context().fonts_storage.default_font();
  const auto& atlas = font.atlas()->atlas;
  // Sum of the advances so far. It keeps its fraction, and only the finished glyph position is cut
  // to a whole pixel.
  float pen = 0;
  int inked = 0;
  for (const char32_t c : {U'K', U'g'}) {
    const auto info = font.character(c, 24);
    const math::Rect rect = *atlas.get(info.sprite_key);
    const auto left = static_cast<std::uint32_t>(x + static_cast<float>(info.offset_x) + pen);
    // offset_y is the height of the glyph's bottom edge above the baseline, negative for a
    // descender. A glyph 18 high with an offset of -5 would start at 50 - 18 + 5 = 37.
    const auto top = static_cast<std::uint32_t>(baseline - rect.h - static_cast<float>(info.offset_y));
    for (std::uint32_t row = 0; row < static_cast<std::uint32_t>(rect.h); ++row) {
      for (std::uint32_t column = 0; column < static_cast<std::uint32_t>(rect.w); ++column) {
        const std::uint8_t coverage =
            atlas.pixels().pixel(static_cast<std::uint32_t>(rect.x) + column, static_cast<std::uint32_t>(rect.y) + row)[3];
        // White blended over the background with the coverage as alpha.
        const auto blend = [&](int ground) {
          // Adding 127 rounds to the nearest value: a coverage of 128 over 54 gives (32640 + 6858
          // + 127) / 255 = 155.
          return static_cast<std::uint8_t>((255 * coverage + ground * (255 - coverage) + 127) / 255);
        };
        const Rgba seen = image.pixel(left + column, top + row);
        EXPECT_EQ(seen[0], blend(54)) << "glyph " << std::uint32_t(c) << " at " << column << "," << row;
        EXPECT_EQ(seen[2], blend(85));
        inked += coverage == 255 && seen[0] == 255;
      }
    }
    pen += info.advance;
  }
  // Guards against an empty atlas, where zero coverage would match the bare background at every
  // pixel.
  EXPECT_GT(inked, 20) << "solid strokes come out white";
  EXPECT_EQ(image.pixel(static_cast<std::uint32_t>(x + pen + 2), 40), background_rgba);
}

TEST_F(RenderTest, AUiWindowWithItsFrameAndTitleBar) {
  // A window is drawn from the frame after the one it first opened in.
  const auto image = frames([] { (void)ui::root_ui()->begin_window(1, {10, 10}, {100, 60}, {.title_height = 14}); }, 2);
  // The window covers x from 10 to 109 and y from 10 to 69, with a border one pixel wide. The
  // title bar's 14 rows end at y = 23, so 24 is already the body.
  EXPECT_EQ(image.pixel(10, 40), (Rgba{68, 68, 68, 255})) << "the frame's left border";
  EXPECT_EQ(image.pixel(109, 40), (Rgba{68, 68, 68, 255})) << "the right border";
  EXPECT_EQ(image.pixel(60, 69), (Rgba{68, 68, 68, 255})) << "the bottom border";
  EXPECT_EQ(image.pixel(11, 40), (Rgba{238, 238, 238, 255}));
  EXPECT_EQ(image.pixel(60, 50), (Rgba{238, 238, 238, 255})) << "the stretched centre";
  EXPECT_EQ(image.pixel(60, 15), (Rgba{170, 170, 170, 255})) << "the title bar";
  EXPECT_EQ(image.pixel(60, 23), (Rgba{170, 170, 170, 255}));
  EXPECT_EQ(image.pixel(60, 24), (Rgba{238, 238, 238, 255}));
  EXPECT_EQ(image.pixel(110, 40), background_rgba);
  EXPECT_EQ(image.pixel(60, 70), background_rgba);

  // The same stage carries on, so the window state kept from the frames above is what has to stop
  // being drawn.
  const auto closed = frames([] {}, 2);
  EXPECT_EQ(closed.pixel(60, 50), background_rgba) << "a window not opened any more disappears";
}

}  // namespace
