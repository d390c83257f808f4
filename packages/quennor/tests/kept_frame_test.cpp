// Kept frames on a headless Mesa context: a frame drawn into a target that keeps its picture
// draws only where its draws differ from the last frame's, and leaves exactly the pixels that
// drawing the whole frame gives.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quenna/context.h"
#include "quenna_test_fonts/font_files.h"
#include "quennor/renderer.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

namespace g = tarnel::graphics;
using namespace quenna::context;
using quenna::math::Point;
using quennor::nvgimpl::KeptFrame;
using quennor::nvgimpl::PixelRect;
using quennor::nvgimpl::Renderer;
using quennor::nvgimpl::RendererCtx;
using tarnel_egl_test_support::HeadlessGl;

// The headless surface and both targets share this size, and scene coordinates are in its pixels,
// so the ground box of side 160 in base_scene covers the whole target.
constexpr std::uint32_t width = 160;
constexpr std::uint32_t height = 120;

// One draw of a test scene.
struct Shape {
  // Box, Gradient and Clipped share one square outline and differ in paint or scissor. Star is an
  // outline that crosses itself, and Text has no path at all.
  enum Kind { Box, Star, Gradient, Text, Clipped };
  Shape(Kind kind, float x, float y, float size, Color color, std::u32string text = {})
      : kind(kind), x(x), y(y), size(size), color(color), text(std::move(text)) {}
  Kind kind;
  // The top left corner and side of the shape's square; for Text, the position of the first glyph
  // and the font size.
  float x, y, size;
  Color color;
  std::u32string text;
};

// Every test compares two targets filled by the same renderer. kept_ carries its picture from one
// kept_frame call to the next, so the order of those calls decides what a frame has to redraw,
// while reference_ is cleared before each scene. Shapes are translucent in most places, so a
// region blended twice or not cleared first shows up as a byte difference.
class KeptFrames : public testing::Test {
 protected:
  // Each step needs the one before: the GL back end needs the headless context, the renderer needs
  // the back end, and the drawing context and its font need the renderer.
  void SetUp() override {
    auto headless = HeadlessGl::create(width, height);
    ASSERT_TRUE(headless.has_value()) << headless.error();
    gl_ = std::move(*headless);
    backend_ = std::make_unique<g::gl::GlContext>([this] { return gl_->drawable_size(); });
    auto created = Renderer::create(*backend_, {[this] { return gl_->drawable_size(); }, [] { return 1.0f; }});
    ASSERT_TRUE(created);
    renderer_.emplace(std::move(*created));
    auto c = ctx();
    auto made = Context::create(c);
    ASSERT_TRUE(made);
    context_.emplace(std::move(*made));
    font_ = *context_->fonts().add_font("dejavu", quenna_test::read_file(quenna_test::dejavu_sans), 0);
    kept_ = target();
    reference_ = target();
  }

  g::RenderPassId target() {
    g::TextureParams colour;
    colour.format = g::TextureFormat::Rgba8;
    colour.width = width;
    colour.height = height;
    // The stencil half of this attachment is what the star's fill is drawn through.
    g::TextureParams depth = colour;
    depth.format = g::TextureFormat::Depth24Stencil8;
    return backend_->new_render_pass(backend_->new_render_texture(colour), backend_->new_render_texture(depth));
  }

  RendererCtx ctx() { return RendererCtx(*renderer_, *backend_); }

  // Records the scene into whichever target the caller has set and leaves the final flush to the
  // caller: end_kept_frame in one case, an explicit flush in the other. A failed ASSERT here
  // returns from this helper, not from the test that called it.
  void draw(const std::vector<Shape>& scene) {
    auto c = ctx();
    ASSERT_TRUE(context_->begin_frame(c, std::nullopt));
    context_->shape_antialias(false);
    for (const Shape& s : scene) {
      context_->save();
      context_->begin_path();
      switch (s.kind) {
        case Shape::Clipped:
          // Keeps the middle half of the width: the clipped shape at x 100 with size 40 shows from
          // 110 to 130. The surrounding save and restore stop the scissor from reaching later
          // shapes.
          context_->intersect_scissor(s.x + s.size * 0.25f, s.y, s.size * 0.5f, s.size);
          [[fallthrough]];
        case Shape::Box:
        case Shape::Gradient:
          context_->append_command(Command::move_to({s.x, s.y}));
          context_->append_command(Command::line_to({s.x, s.y + s.size}));
          context_->append_command(Command::line_to({s.x + s.size, s.y + s.size}));
          context_->append_command(Command::line_to({s.x + s.size, s.y}));
          context_->close_path();
          break;
        case Shape::Star:
          // Each step turns by 4π/5, or 144 degrees, so the line skips a corner each time and
          // crosses itself. Corner 0 is the top: for the star at (80, 10) with size 50, it is
          // (105, 10).
          for (int i = 0; i < 5; ++i) {
            const float a = float(i) * 4 * 3.14159265f / 5;
            const Point p{s.x + s.size * 0.5f * (1 + std::sin(a)), s.y + s.size * 0.5f * (1 - std::cos(a))};
            context_->append_command(i == 0 ? Command::move_to(p) : Command::line_to(p));
          }
          context_->close_path();
          break;
        case Shape::Text: break;
      }
      if (s.kind == Shape::Text) {
        std::vector<GlyphPosition> glyphs;
        float x = s.x;
        for (const char32_t ch : s.text) {
          // Glyphs are placed by a fixed advance of 0.6 of the font size, with no shaping or
          // kerning: 8.4 pixels at size 14. The area bound for the changed text relies on this.
          glyphs.push_back({x, s.y, quenna_test::glyph_index(quenna_test::dejavu_sans, ch)});
          x += s.size * 0.6f;
        }
        context_->fontid(font_);
        context_->font_size(s.size);
        context_->set_fill_paint(Paint::color(s.color));
        ASSERT_TRUE(context_->draw_glyphs_by_id(c, glyphs));
      } else {
        // The gradient runs from left to right, from the shape's colour to a half transparent
        // blue, so it also blends with what lies below.
        context_->set_fill_paint(s.kind == Shape::Gradient
                                     ? to_paint(LinearGradient{{s.x, s.y}, {s.x + s.size, s.y}, s.color, {0, 0, 1, 0.5f}})
                                     : Paint::color(s.color));
        ASSERT_TRUE(context_->fill(c, FillRule::NonZero));
      }
      context_->restore();
    }
  }

  // A kept frame of the scene into the kept target.
  KeptFrame kept_frame(const std::vector<Shape>& scene) {
    // The target is chosen before the kept frame begins, and all drawing happens between begin and
    // end. The result tells whether the frame was drawn whole, which rectangles were drawn and
    // where the draws lie.
    renderer_->set_target(kept_);
    renderer_->begin_kept_frame();
    draw(scene);
    return renderer_->end_kept_frame(*backend_);
  }

  // The scene drawn whole into a cleared target, as a frame that keeps nothing draws it.
  tarnel_egl_test_support::Image drawn_whole(const std::vector<Shape>& scene) {
    // This leaves the renderer aimed at reference_; kept_frame sets its own target again. The
    // tests rely on such a detour not making the next kept frame a whole one.
    renderer_->set_target(reference_);
    // A pass without draws, used for its clear: transparent colour, depth 1 and stencil 0, so
    // nothing of an earlier reference shows through the translucent shapes.
    backend_->begin_pass(reference_, std::nullopt, std::nullopt, g::PassAction::clear(g::Color{0, 0, 0, 0}, 1.0f, 0));
    backend_->end_render_pass();
    draw(scene);
    auto c = ctx();
    // The recorded draws have to be submitted before the pixels are read back.
    EXPECT_TRUE(c.flush());
    return pixels(reference_);
  }

  tarnel_egl_test_support::Image pixels(g::RenderPassId pass) {
    tarnel_egl_test_support::Image image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel, 160 * 120 * 4 = 76800 in all. Both targets are read the same way, so
    // their buffers compare byte for byte.
    image.rgba.resize(std::size_t{width} * height * 4);
    backend_->texture_read_pixels(backend_->render_pass_texture(pass), image.rgba);
    return image;
  }

  // Members are destroyed in reverse order, so the context and renderer go before the back end,
  // and the GL context goes last. The size callbacks read gl_ through this, so it has to outlive
  // their users.
  std::unique_ptr<HeadlessGl> gl_;
  std::unique_ptr<g::gl::GlContext> backend_;
  std::optional<Renderer> renderer_;
  std::optional<Context> context_;
  std::size_t font_ = 0;
  g::RenderPassId kept_{};
  g::RenderPassId reference_{};
};

// Translucent boxes over and under each other on a translucent ground, a star filled through the
// stencil, a gradient, a box cut by a scissor and a line of text.
std::vector<Shape> base_scene() {
  // The tests change shapes by index, so the order matters: 0 is the ground, 1 and 2 the
  // overlapping boxes, 3 the star, 4 the gradient, 5 the clipped box, 6 the text and 7 the last
  // box.
  return {
      {Shape::Box, 0, 0, 160, {0.1f, 0.1f, 0.2f, 0.5f}},
      {Shape::Box, 10, 10, 40, {1, 0, 0, 0.6f}},
      {Shape::Box, 30, 20, 40, {0, 1, 0, 0.5f}},
      {Shape::Star, 80, 10, 50, {1, 1, 0, 0.7f}},
      {Shape::Gradient, 20, 70, 40, {1, 0, 1, 1}},
      {Shape::Clipped, 100, 70, 40, {0, 1, 1, 0.8f}},
      {Shape::Text, 70, 110, 14, {1, 1, 1, 0.9f}, U"Kestrin"},
      {Shape::Box, 40, 40, 30, {0.2f, 0.4f, 1, 0.4f}},
  };
}

// Overlapping rectangles count twice, so a bound on this sum also limits pixels drawn more than
// once.
long long area(const std::vector<PixelRect>& boxes) {
  long long sum = 0;
  for (const PixelRect& b : boxes) sum += b.area();
  return sum;
}

TEST_F(KeptFrames, TheFirstFrameIsDrawnWholeAndAnUnchangedOneDrawsNothing) {
  const KeptFrame first = kept_frame(base_scene());
  EXPECT_TRUE(first.whole);
  EXPECT_EQ(pixels(kept_).rgba, drawn_whole(base_scene()).rgba);

  // Read after the reference was drawn, because that goes through the same renderer, and compared
  // before the next reference for the same reason.
  const std::uint64_t batches = renderer_->batches_drawn();
  const KeptFrame again = kept_frame(base_scene());
  EXPECT_FALSE(again.whole);
  EXPECT_TRUE(again.drawn.empty());
  EXPECT_EQ(renderer_->batches_drawn(), batches) << "no batch drawn, no clear";
  EXPECT_EQ(pixels(kept_).rgba, drawn_whole(base_scene()).rgba);
}

TEST_F(KeptFrames, AChangedFrameDrawsOnlyAroundItsChangesAndGivesTheWholeFramesPixels) {
  struct Case {
    const char* name;
    std::vector<Shape> (*change)();
    // The bounds allow two pixels on each side of a shape: a box of 40 gives 44 * 44. The swapped
    // boxes together span 60 by 50, hence 64 * 54; the clipped box shows 20 by 40, hence 24 * 44.
    // The text allows its seven letters 9 by 18 pixels each.
    long long most_area;  // the drawn rectangles' pixels at most
  };
  const Case cases[] = {
      {"a translucent box between others changes colour",
       [] {
         auto s = base_scene();
         s[2].color = {0.5f, 1, 0, 0.3f};
         return s;
       },
       44 * 44},
      {"a box moves: where it was and where it is",
       [] {
         // The box leaves (40, 40) and lands partly on the star, so the old place must be restored
         // from the shapes below and the new one blended over the star.
         auto s = base_scene();
         s[7].x = 110;
         s[7].y = 20;
         return s;
       },
       2 * 34 * 34},
      {"a box goes and another comes in the middle of the order",
       [] {
         // After the erase, index 4 is the clipped box, so the new box comes after the gradient
         // and before it. The last box still overlaps the new one and must be blended on top
         // again.
         auto s = base_scene();
         s.erase(s.begin() + 1);
         s.insert(s.begin() + 4, Shape{Shape::Box, 60, 60, 20, {1, 1, 1, 0.5f}});
         return s;
       },
       44 * 44 + 24 * 24},
      {"two overlapping boxes swap their order",
       [] {
         // The boxes overlap from (30, 20) to (50, 50), and since both are translucent, the order
         // changes the colour there.
         auto s = base_scene();
         std::swap(s[1], s[2]);
         return s;
       },
       64 * 54},
      {"the gradient's colours change",
       [] {
         auto s = base_scene();
         s[4].color = {0, 1, 0.5f, 1};
         return s;
       },
       44 * 44},
      {"the star through the stencil turns",
       [] {
         // The star shrinks from 50 to 46 with its top left corner fixed, so pixels that only the
         // old star covered must return to the ground.
         auto s = base_scene();
         s[3].size = 46;
         return s;
       },
       54 * 54},
      {"a letter of the text changes: the run is drawn again", [] {
         auto s = base_scene();
         s[6].text = U"Kestr1n";
         return s;
       },
       7 * 9 * 18},
      {"the clipped box's colour changes", [] {
         auto s = base_scene();
         s[5].color = {1, 0.5f, 0, 0.8f};
         return s;
       },
       24 * 44},
  };
  (void)kept_frame(base_scene());
  // Each case starts with the base scene in the kept target and puts it back at the end, so its
  // bound measures that one change and cases do not build on each other.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Shape> changed = c.change();
    const KeptFrame frame = kept_frame(changed);
    EXPECT_FALSE(frame.whole);
    EXPECT_FALSE(frame.drawn.empty());
    EXPECT_LE(area(frame.drawn), c.most_area);
    EXPECT_EQ(pixels(kept_).rgba, drawn_whole(changed).rgba);
    // And back again.
    (void)kept_frame(base_scene());
    EXPECT_EQ(pixels(kept_).rgba, drawn_whole(base_scene()).rgba);
  }
}

TEST_F(KeptFrames, CoveredIsWhereTheDrawsLie) {
  const std::vector<Shape> scene{{Shape::Box, 10, 10, 20, {1, 0, 0, 1}}, {Shape::Box, 120, 90, 10, {0, 1, 0, 0.5f}}};
  const KeptFrame frame = kept_frame(scene);
  ASSERT_EQ(frame.covered.size(), 2u);
  for (const PixelRect& box : frame.covered) {
    // A box must contain the draw and may reach at most two pixels past its right and bottom
    // edges: the square from 10 to 30 may end anywhere from 30 to 32.
    const bool first = box.x0 <= 10 && box.y0 <= 10 && box.x1 >= 30 && box.y1 >= 30 && box.x1 <= 32 && box.y1 <= 32;
    const bool second = box.x0 >= 118 && box.x0 <= 120 && box.y0 <= 90 && box.x1 >= 130 && box.y1 <= 102;
    EXPECT_TRUE(first || second) << box.x0 << " " << box.y0 << " " << box.x1 << " " << box.y1;
  }

  // A band across the top and a panel down the right that overlaps it, with small draws inside
  // each: two boxes, not the bounding box of both (most of which nothing covers).
  const std::vector<Shape> layout{{Shape::Box, 0, 0, 20, {1, 1, 1, 1}}, {Shape::Box, 20, 0, 20, {1, 1, 1, 1}},
                                  {Shape::Box, 40, 0, 20, {1, 1, 1, 1}}, {Shape::Box, 60, 0, 20, {1, 1, 1, 1}},
                                  {Shape::Box, 80, 0, 20, {1, 1, 1, 1}}, {Shape::Box, 100, 0, 20, {1, 1, 1, 1}},
                                  {Shape::Box, 120, 0, 20, {1, 1, 1, 1}}, {Shape::Box, 140, 0, 20, {1, 1, 1, 1}},
                                  {Shape::Box, 140, 20, 20, {0, 0, 1, 1}}, {Shape::Box, 140, 40, 20, {0, 0, 1, 1}},
                                  {Shape::Box, 140, 60, 20, {0, 0, 1, 1}}, {Shape::Box, 140, 80, 20, {0, 0, 1, 1}},
                                  {Shape::Text, 144, 100, 10, {1, 1, 1, 1}, U"K"}};
  // The limit is 162 * 22 + 22 * 110 = 5984 pixels, far below the 16000 of a single 160 by 100 box
  // around band and panel.
  long long covered = 0;
  for (const PixelRect& box : kept_frame(layout).covered) covered += box.area();
  // The band of 160 x 20 and the panel of 20 x 100, a pixel more around each draw.
  EXPECT_LE(covered, 162 * 22 + 22 * 110) << "the empty corner below the band and left of the panel is not covered";
}

TEST_F(KeptFrames, ATargetForgottenOrAFrameThatHadToDrawEarlyIsDrawnWhole) {
  (void)kept_frame(base_scene());
  // The scene is unchanged, so without this call the next frame would draw nothing, as the first
  // test shows.
  renderer_->forget_kept_frame();
  EXPECT_TRUE(kept_frame(base_scene()).whole);

  // Glyphs of 300 px fill the atlas, which is flushed and emptied in the middle of the frame.
  std::vector<Shape> big = base_scene();
  // Letters advance 180 pixels from x = -40, so all but the first two start beyond the right edge
  // of the target; the run is there to fill the atlas rather than the picture.
  big.push_back({Shape::Text, -40, 200, 300, {0, 1, 0, 0.35f}, U"ABCDEFGHIJKLMNOPQRSTUVWXYZ"});
  const KeptFrame spilled = kept_frame(big);
  EXPECT_TRUE(spilled.whole);
  EXPECT_TRUE(kept_frame(big).whole) << "the atlas' texels may mean other glyphs now";
  EXPECT_EQ(pixels(kept_).rgba, drawn_whole(big).rgba);
}

}  // namespace
