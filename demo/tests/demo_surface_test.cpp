// A demo experience draws at its canvas's size, and on a canvas with a side longer than its limit
// of 4096 pixels at the canvas's shape scaled down by one factor: the host stretches the drawing
// over the canvas, so the picture keeps its proportions (a 5120 x 1440 window or one across two
// monitors). Pointer positions arrive in canvas pixels and land where they point on the drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "demo_guest.h"
#include "fake_wall_clock.h"
#include "tarnel/native/gl.h"

namespace {

namespace gl = tarnel::native::gl;

struct TextureSize {
  std::int32_t width = 0, height = 0;
  bool operator==(const TextureSize&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TextureSize& size) {
  return out << size.width << " x " << size.height;
}

// The size of the texture a frame of `game` gives.
TextureSize drawing_size(pontrel::Game& game) {
  const auto frame = game.frame();
  EXPECT_TRUE(frame && frame->rendered) << (frame ? "no texture" : frame.error());
  if (!frame || !frame->rendered) return {};
  GLint previous = 0;
  gl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  gl::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(frame->value));
  TextureSize size;
  gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size.width);
  gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size.height);
  gl::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return size;
}

class DemoSurface : public pontrel_test::GlTest {};

TEST_F(DemoSurface, ALargeCanvasIsDrawnAtItsShapeScaledToTheLimit) {
  struct Case {
    std::uint32_t canvas_width, canvas_height;
    TextureSize drawing;
  };
  const Case cases[] = {
      {1280, 800, {1280, 800}},
      {4096, 4096, {4096, 4096}},   // at the limit
      {5120, 1440, {4096, 1152}},   // a wide display: 0.8 on both axes
      {1440, 5120, {1152, 4096}},   // the same turned upright
      {9000, 1500, {4096, 683}},    // two monitors side by side: 682.7 rounded
      {4097, 4097, {4096, 4096}},   // one pixel over on both sides
      {100000, 3, {4096, 1}},       // a sliver keeps a row at least
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "canvas " << c.canvas_width << " x " << c.canvas_height);
    auto game = demo_test::start_experience("ember-fountain", c.canvas_width, c.canvas_height);
    ASSERT_TRUE(game) << game.error();
    EXPECT_EQ(drawing_size(*game), c.drawing) << "at the start";
    // A window that grows to the size and back.
    for (const auto& size : {Case{320, 200, {320, 200}}, c}) {
      const auto resized = game->resize(pontrel::Viewport::make(size.canvas_width, size.canvas_height, 1.0f));
      ASSERT_TRUE(resized && *resized);
      EXPECT_EQ(drawing_size(*game), size.drawing) << "after a resize to " << size.canvas_width << " x "
                                                   << size.canvas_height;
    }
    game->shutdown();
  }
}

TEST_F(DemoSurface, ThePointerLandsWhereItPointsOnAScaledDrawing) {
  // At 5120 x 1440 the fountain draws at 4096 x 1152. The pointer at (4000, 1000) of the canvas is
  // at (3200, 800) of the drawing; a click there throws a burst, and the first frame shows its sparks
  // around that point: in one frame (at most 0.05 s) the fastest spark flies 32 pixels.
  constexpr std::uint32_t drawing_width = 4096, drawing_height = 1152;
  demo_test::FakeWallClock clock(1'797'500'000'000'000'000);
  auto game = demo_test::start_experience("ember-fountain", 5120, 1440);
  ASSERT_TRUE(game) << game.error();
  game->mouse_motion(4000, 1000);
  game->mouse_down(0, 4000, 1000);
  clock.at(0.05);  // the sparks fly for the longest frame there is
  const auto picture = demo_test::frame_picture(*game, drawing_width, drawing_height);
  game->shutdown();

  std::uint32_t sparks = 0, left = drawing_width, right = 0, upper = drawing_height, lower = 0;
  for (std::uint32_t y = 100; y < drawing_height; ++y) {  // below the title
    const auto sky = picture.pixel(0, y);  // the sky is even along a row
    for (std::uint32_t x = 0; x < drawing_width; ++x) {
      const auto p = picture.pixel(x, y);
      if (std::abs(p[0] - sky[0]) + std::abs(p[1] - sky[1]) + std::abs(p[2] - sky[2]) <= 24) continue;
      ++sparks;
      left = std::min(left, x), right = std::max(right, x);
      upper = std::min(upper, y), lower = std::max(lower, y);
    }
  }
  EXPECT_GT(sparks, 100u);
  EXPECT_GE(left, 3200u - 48);
  EXPECT_LE(right, 3200u + 48);
  EXPECT_GE(upper, 800u - 48);
  EXPECT_LE(lower, 800u + 48);
}

}  // namespace
