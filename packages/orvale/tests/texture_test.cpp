// Texture handles and their deferred deletion, textured rectangles, shapes, colours and images.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "orvale/context.h"
#include "orvale/shapes.h"
#include "orvale/texture.h"
#include "support/framework.h"

namespace {

using namespace orvale;
using plovek_gl::Vertex;

// Checks textures, shapes, colours and images by the vertices they batch, the calls the backend
// records and the bytes they produce. Most drawing tests call the drawing functions directly under
// an idle future and read the batch before it is flushed. The deletion test swaps in a future of
// its own, because the last handle has to go while a frame is running. The colour and image tests
// work on plain values and start no framework.
class TextureTest : public ::testing::Test {
 protected:
  void SetUp() override { framework_ = orvale_test::start_recording(orvale_test::idle_future()); }
  // Returns a copy, so the vertices stay valid after the batch is flushed or drawn into again.
  std::vector<Vertex> batched() {
    const auto vertices = get_context().gl.batch_vertices();
    return {vertices.begin(), vertices.end()};
  }
  orvale_test::RecordingFramework framework_;
};

TEST_F(TextureTest, ATextureDroppedMidFrameIsDrawnThenDeletedAfterTheFrame) {
  std::optional<texture::Texture2D> weak;
  tarnel::graphics::TextureId id;
  int frame = 0;
  framework_ = orvale_test::start_recording(orvale_test::each_frame([&] {
    if (frame++ == 0) {
      // This handle is local to the block and goes at its end, before the batch it was drawn into
      // reaches the backend. Deleting the texture at once would leave that draw with a dead id.
      auto texture = texture::Texture2D::from_rgba8(2, 1, std::vector<std::uint8_t>(8, 200));
      id = texture.raw_texture_id();
      weak = texture.weak_clone();
      texture::draw_texture_ex(texture, 0, 0, color::WHITE, {});
    } else {
      texture::draw_texture_ex(*weak, 0, 0, color::WHITE, {});
    }
    return false;
  }));
  auto& backend = *framework_.backend;
  framework_.frame();
  ASSERT_EQ(backend.draws().size(), 1u);
  EXPECT_EQ(backend.draws()[0].images[0], id) << "still drawn in the frame its last handle went";
  const std::string deleted = "delete_texture(" + orvale_test::texture_text(id) + ")";
  std::vector<std::string> calls;
  for (const std::string& call : backend.calls_named({"draw", "commit_frame", "delete_texture"})) {
    // Deletions of other textures are left out, so the comparison depends only on the order of
    // this texture's draw, commit and deletion.
    if (!call.starts_with("delete_texture") || call == deleted) calls.push_back(call);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"draw(0, 6, 1)", "commit_frame()", deleted}));
  backend.clear();
  framework_.frame();
  ASSERT_EQ(backend.draws().size(), 1u);
  EXPECT_EQ(backend.draws()[0].images[0], get_context().gl.white_texture()) << "a stale handle draws white";
  EXPECT_EQ(get_context().textures.len(), 0u);
}

TEST_F(TextureTest, SourceRectangleAndHorizontalFlip) {
  const auto texture = texture::Texture2D::from_rgba8(100, 50, std::vector<std::uint8_t>(100 * 50 * 4));
  texture::DrawTextureParams params;
  // With no dest_size the rectangle takes the source's size, so it ends at 10 + 50 = 60 and 20 +
  // 50 = 70. The texture coordinates are fractions of the whole picture: 50 / 100 = 0.5 across and
  // 50 / 50 = 1 down.
  params.source = math::Rect{0, 0, 50, 50};
  texture::draw_texture_ex(texture, 10, 20, color::WHITE, params);
  auto v = batched();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].position, (std::array<float, 3>{10, 20, 0}));
  EXPECT_EQ(v[2].position, (std::array<float, 3>{60, 70, 0}));
  EXPECT_EQ(v[0].texcoord, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(v[2].texcoord, (std::array<float, 2>{0.5f, 1}));

  // Flushes the first rectangle so that the next one starts at vertex 0 again.
  get_context().perform_render_passes();
  texture::DrawTextureParams flipped;
  flipped.dest_size = math::Vec2{40, 30};
  // The flip swaps the corners' x positions and leaves the texture coordinates alone: vertex 0
  // moves to 10 + 40 = 50 but keeps u = 0.
  flipped.flip_x = true;
  texture::draw_texture_ex(texture, 10, 20, color::WHITE, flipped);
  v = batched();
  ASSERT_EQ(v.size(), 4u);
  // The same rectangle, with its left corner taking the right edge of the picture.
  EXPECT_EQ(v[0].position, (std::array<float, 3>{50, 20, 0}));
  EXPECT_EQ(v[1].position, (std::array<float, 3>{10, 20, 0}));
  EXPECT_EQ(v[2].position, (std::array<float, 3>{10, 50, 0}));
  EXPECT_EQ(v[0].texcoord, (std::array<float, 2>{0, 0}));
}

TEST_F(TextureTest, RotationTurnsTheCornersAboutThePivot) {
  const auto texture = texture::Texture2D::from_rgba8(1, 1, std::vector<std::uint8_t>(4));
  texture::DrawTextureParams params;
  params.dest_size = math::Vec2{10, 4};
  params.rotation = std::numbers::pi_v<float> / 2;
  params.pivot = math::Vec2{0, 0};
  texture::draw_texture_ex(texture, 0, 0, color::WHITE, params);
  const auto v = batched();
  // A quarter turn takes the corner (10, 0) to (0, 10), which is clockwise on screen as y points
  // down. The comparison is approximate because the cosine of a float pi / 2 is not exactly zero.
  EXPECT_NEAR(v[1].position[0], 0.0f, 1e-5f);
  EXPECT_NEAR(v[1].position[1], 10.0f, 1e-5f);
}

TEST_F(TextureTest, RectangleLinesFillAHalfThicknessBand) {
  shapes::draw_rectangle_lines(0, 0, 20, 10, 4, color::WHITE);
  const auto v = batched();
  ASSERT_EQ(v.size(), 8u);
  // Half of the thickness 4 is 2, so the inner corners lie at (2, 2) and (20 - 2, 10 - 2). The
  // sides share four outer and four inner vertices, and four sides of two triangles need 24
  // indices.
  EXPECT_EQ(v[4].position, (std::array<float, 3>{2, 2, 0}));
  EXPECT_EQ(v[6].position, (std::array<float, 3>{18, 8, 0}));
  EXPECT_EQ(get_context().gl.draw_call(0).indices_count, 24u);
}

TEST(ColorTest, ChannelsBecomeTruncatedLimitedBytes) {
  struct Case {
    float channel;
    std::uint8_t byte;
  };
  // Scaling by 255 drops the fraction: 0.5 gives 127.5 and then 127, 0.999 gives 254.7 and then
  // 254. NaN needs a defined result of its own, since converting it to an integer is undefined
  // behaviour in C++.
  for (const Case c : {Case{1.5f, 255}, Case{-0.2f, 0}, Case{0.5f, 127}, Case{1.0f, 255}, Case{0.999f, 254},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0}}) {
    EXPECT_EQ(color::channel_byte(c.channel), c.byte) << c.channel;
  }
}

TEST(ImageTest, SubImageCopiesTheRectangle) {
  texture::Image image = texture::Image::empty(4, 4);
  // Each pixel's four bytes hold its index y * 4 + x, so the part's corners must read 1 * 4 + 1 =
  // 5 and 2 * 4 + 2 = 10.
  for (std::size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<std::uint8_t>(i / 4);
  const texture::Image part = image.sub_image({1, 1, 2, 2});
  EXPECT_EQ(part.width, 2);
  EXPECT_EQ(part.height, 2);
  EXPECT_EQ(part.pixel(0, 0)[0], 5);
  EXPECT_EQ(part.pixel(1, 1)[0], 10);
  EXPECT_EQ(texture::Image::gen_image_color(1, 1, {1, 0, 0.5f, 1}).bytes, (std::vector<std::uint8_t>{255, 0, 127, 255}));
  // The rectangle starts inside the image but ends at 3 + 2 = 5, past its edge at 4.
  EXPECT_DEATH((void)image.sub_image({3, 3, 2, 2}), "outside of the 4x4 image");
}

}  // namespace
