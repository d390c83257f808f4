#include "guest_harness.h"

#include <EGL/egl.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "tarnel/native/gl.h"

namespace pontrel_test {

namespace gl = tarnel::native::gl;

std::filesystem::path guest_path(std::string_view name) {
  return std::filesystem::path(PONTREL_GUEST_DIR) / (std::string(name) + ".wasm");
}

std::vector<std::uint8_t> guest_bytes(std::string_view name) {
  std::ifstream in(guest_path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::expected<pontrel::Game, std::string> load_guest(std::string_view name, pontrel::Viewport viewport) {
  const auto bytes = guest_bytes(name);
  if (bytes.empty()) return std::unexpected("test guest " + std::string(name) + " is missing");
  auto prepared = pontrel::PreparedGame::compile(bytes);
  if (!prepared) return std::unexpected(prepared.error());
  return pontrel::PreparedGame::instantiate_with_viewport(std::move(*prepared), viewport);
}

std::vector<std::string> lines_after(std::string_view text, std::string_view prefix) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

std::filesystem::path fresh_folder(std::string_view name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  auto folder = std::filesystem::current_path() / "scratch" / (std::string(info->test_suite_name()) + "." + info->name()) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

void RecordingWindow::set_ime_cursor_area(float x, float y, float width, float height) {
  std::ostringstream text;
  text << "ime area " << x << " " << y << " " << width << " " << height;
  requests.push_back(text.str());
}

void GlTest::SetUp() {
  auto headless = tarnel_egl_test_support::HeadlessGl::create(64, 64);
  ASSERT_TRUE(headless) << headless.error();
  headless_ = std::move(*headless);
  gl::glGenVertexArrays(1, &host_vertex_array_);
  gl::glBindVertexArray(host_vertex_array_);
}

void GlTest::TearDown() {
  if (host_vertex_array_) gl::glDeleteVertexArrays(1, &host_vertex_array_);
  headless_.reset();
}

std::int32_t GlTest::gl_integer(std::uint32_t pname, int index) {
  GLint values[16] = {};
  gl::glGetIntegerv(pname, values);
  return values[index];
}

void* GlTest::gl_function(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

tarnel_egl_test_support::Image GlTest::texture_pixels(std::uint32_t texture, std::uint32_t width, std::uint32_t height) {
  GLuint framebuffer = 0;
  GLint previous = 0;
  gl::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  gl::glGenFramebuffers(1, &framebuffer);
  gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  auto image = tarnel_egl_test_support::HeadlessGl::read_framebuffer(framebuffer, width, height);
  gl::glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  gl::glDeleteFramebuffers(1, &framebuffer);
  return image;
}

}  // namespace pontrel_test
