#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "guest_harness.h"
#include "tarnel/native/gl.h"

namespace {

using namespace pontrel_test;
namespace gl = tarnel::native::gl;
using tarnel_egl_test_support::Rgba;

class GlImports : public GlTest {
 protected:
  // What the host relies on after any guest call: its bindings, and the state a frame resets.
  void expect_host_state_restored(const char* after) {
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_FRAMEBUFFER_BINDING)), host_framebuffer()) << after;
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_VERTEX_ARRAY_BINDING)), host_vertex_array()) << after;
    EXPECT_EQ(gl_integer(GL_SCISSOR_TEST), 0) << after;
    EXPECT_EQ(gl_integer(GL_CULL_FACE), 0) << after;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gl_integer(GL_COLOR_WRITEMASK, i), 1) << after;
    EXPECT_EQ(gl_integer(GL_DEPTH_WRITEMASK), 1) << after;
    EXPECT_EQ(gl_integer(GL_VIEWPORT, 2), 64) << after;
    EXPECT_EQ(gl_integer(GL_SCISSOR_BOX, 2), 0) << after;  // GL's initial box without a default framebuffer
    EXPECT_EQ(gl_integer(GL_BLEND), 0) << after;
    // The pixel-store state is the host's again.
    EXPECT_EQ(gl_integer(GL_UNPACK_ALIGNMENT), 4) << after;
    EXPECT_EQ(gl_integer(GL_PACK_ALIGNMENT), 4) << after;
    EXPECT_EQ(gl_integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0) << after;
  }

  std::array<GLint, 4> swizzle(GLuint texture, GLenum target = GL_TEXTURE_2D) {
    const auto get = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(gl_function("glGetTexParameteriv"));
    gl::glBindTexture(target, texture);
    std::array<GLint, 4> values{};
    get(target, GL_TEXTURE_SWIZZLE_RGBA, values.data());
    gl::glBindTexture(target, 0);
    return values;
  }
};

TEST_F(GlImports, GuestCallsLeaveTheHostStateAsItWas) {
  GLuint host_texture = 0;
  gl::glGenTextures(1, &host_texture);
  std::optional<std::expected<pontrel::Game, std::string>> loaded;
  const auto log = stderr_of([&] { loaded = load_guest("gl_probe"); });
  ASSERT_TRUE(*loaded) << loaded->error();
  pontrel::Game& game = **loaded;
  expect_host_state_restored("init");

  std::expected<pontrel::GuestFrame, std::string> frame;
  const auto frame_log = stderr_of([&] { frame = game.frame(); });
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_TRUE(lines_after(frame_log, "[game error] ").empty()) << frame_log;
  expect_host_state_restored("frame");

  game.key_down(2, 0, 0);
  expect_host_state_restored("input");
  ASSERT_EQ(game.resize(pontrel::Viewport::make(32, 32, 1.0f)), true);
  expect_host_state_restored("resize");

  // The host's texture survived the guest deleting names it never created.
  gl::glBindTexture(GL_TEXTURE_2D, host_texture);
  EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl::glBindTexture(GL_TEXTURE_2D, 0);

  // Its own texture is its picture; a host texture it names is no picture at all.
  unsigned textures[3] = {};
  const auto names = lines_after(log, "[game log] textures ");
  ASSERT_EQ(names.size(), 1u);
  ASSERT_EQ(std::sscanf(names[0].c_str(), "%u %u %u", &textures[0], &textures[1], &textures[2]), 3);
  EXPECT_EQ(*frame, pontrel::GuestFrame::from_value(static_cast<int>(textures[0])));
  game.key_down(1, static_cast<int>(host_texture), 0);
  EXPECT_EQ(game.frame(), pontrel::GuestFrame::from_value(-1));

  // Legacy formats were uploaded as red textures with a swizzle.
  EXPECT_EQ(swizzle(textures[0]), (std::array<GLint, 4>{GL_RED, GL_RED, GL_RED, GL_ONE}));
  EXPECT_EQ(swizzle(textures[1]), (std::array<GLint, 4>{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}));
  EXPECT_EQ(swizzle(textures[2]), (std::array<GLint, 4>{GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}));
  const auto cube = lines_after(log, "[game log] cube ");
  ASSERT_EQ(cube.size(), 1u);
  const auto cube_texture = static_cast<GLuint>(std::stoul(cube[0]));
  EXPECT_EQ(swizzle(cube_texture, GL_TEXTURE_CUBE_MAP), (std::array<GLint, 4>{GL_RED, GL_RED, GL_RED, GL_ONE}));

  // Shutdown deletes what remains (four textures, a program, a framebuffer and a vertex array), once.
  EXPECT_EQ(stderr_of([&] { game.shutdown(); }), "[pontrel/kessmir] released 7 guest GL objects\n");
  EXPECT_EQ(stderr_of([&] { game.shutdown(); }), "");
  const auto is_texture = reinterpret_cast<GLboolean (*)(GLuint)>(gl_function("glIsTexture"));
  EXPECT_FALSE(is_texture(textures[0]) || is_texture(textures[1]) || is_texture(textures[2]));
  EXPECT_TRUE(is_texture(host_texture));
  expect_host_state_restored("shutdown");
  gl::glDeleteTextures(1, &host_texture);
}

// Puts a stand-in into one slot of the GL table for the scope, and the real entry point back after.
class StandIn {
 public:
  StandIn(gl::EntryPoint entry, void* stand_in)
      : slot_(gl::pfns[static_cast<std::size_t>(entry)]), real_(std::exchange(slot_, stand_in)) {}
  ~StandIn() { slot_ = real_; }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

 private:
  void*& slot_;
  void* real_;
};

// A driver that knows more compressed formats than the host's fixed query buffer holds, and has a
// renderer string longer than the scratch buffer.
PFNGLGETINTEGERVPROC real_get_integerv = nullptr;
PFNGLGETSTRINGPROC real_get_string = nullptr;
constexpr GLint many_formats = 600;
void APIENTRY get_integerv_with_many_formats(GLenum pname, GLint* data) {
  if (pname == GL_NUM_COMPRESSED_TEXTURE_FORMATS) {
    *data = many_formats;
  } else if (pname == GL_COMPRESSED_TEXTURE_FORMATS) {
    for (GLint i = 0; i < many_formats; ++i) data[i] = i + 1;
  } else {
    real_get_integerv(pname, data);
  }
}
const GLubyte* APIENTRY get_string_with_long_renderer(GLenum name) {
  static const std::string renderer = [] {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    return text;
  }();
  return name == GL_RENDERER ? reinterpret_cast<const GLubyte*>(renderer.c_str()) : real_get_string(name);
}

TEST_F(GlImports, QueryAnswersLongerThanTheHostsBuffers) {
  auto game = load_guest("gl_probe");
  ASSERT_TRUE(game) << game.error();
  const auto real = [](gl::EntryPoint entry) { return gl::pfns[static_cast<std::size_t>(entry)]; };
  real_get_integerv = reinterpret_cast<PFNGLGETINTEGERVPROC>(real(gl::EntryPoint::glGetIntegerv));
  real_get_string = reinterpret_cast<PFNGLGETSTRINGPROC>(real(gl::EntryPoint::glGetString));
  std::string log;
  {
    const StandIn integers(gl::EntryPoint::glGetIntegerv, reinterpret_cast<void*>(&get_integerv_with_many_formats));
    const StandIn strings(gl::EntryPoint::glGetString, reinterpret_cast<void*>(&get_string_with_long_renderer));
    log = stderr_of([&] {
      game->key_down(3, 0, 0);
      game->key_down(4, 0, 0);
    });
  }
  // All 600 formats and nothing after them; the first 255 bytes of the 300-byte string.
  EXPECT_EQ(lines_after(log, "[game log] formats "), std::vector<std::string>{"600 600 -7"}) << log;
  EXPECT_EQ(lines_after(log, "[game log] renderer "), std::vector<std::string>{"255 u"}) << log;
  game->shutdown();
}

TEST_F(GlImports, ShutdownOfAGuestWithoutGlObjectsIsSilent) {
  auto game = load_guest("minimal");
  ASSERT_TRUE(game);
  EXPECT_EQ(stderr_of([&] { game->shutdown(); }), "");
}

TEST_F(GlImports, TriangleGuestRendersIntoItsTexture) {
  auto game = load_guest("triangle");
  ASSERT_TRUE(game) << game.error();
  const auto frame = game->frame();
  ASSERT_TRUE(frame) << frame.error();
  ASSERT_TRUE(frame->rendered);
  expect_host_state_restored("frame");

  const auto image = texture_pixels(static_cast<GLuint>(frame->value), 64, 64);
  const Rgba red{255, 0, 0, 255};
  const Rgba blue{0, 0, 255, 255};
  // Rows top first: the apex is at the top, the base along y = 48.
  EXPECT_EQ(image.pixel(32, 32), red);
  EXPECT_EQ(image.pixel(32, 20), red);
  EXPECT_EQ(image.pixel(20, 45), red);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {63u, 63u}, {10u, 20u}, {54u, 20u}, {32u, 10u}, {32u, 52u}}) {
    EXPECT_EQ(image.pixel(x, y), blue) << x << "," << y;
  }
  std::size_t red_pixels = 0;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) red_pixels += image.pixel(x, y) == red;
  }
  // A triangle of base 32 and height 32 pixels covers 512 pixel centres.
  EXPECT_EQ(red_pixels, 512u);
  if (HasFailure()) static_cast<void>(tarnel_egl_test_support::write_png(image, "triangle.png"));
  game->shutdown();
}

}  // namespace
