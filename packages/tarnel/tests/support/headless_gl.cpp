/*
 * Creates an OpenGL 3.3 core context without a window and gives it an offscreen framebuffer to
 * draw into. create() sets up display, context, function table and framebuffer in that order, and
 * leaves the framebuffer bound. Pixels read back are turned into an Image with its top row first,
 * which write_png() can store. Failures in setup and in writing come back as text in
 * std::expected.
 */
#include "tarnel_egl_test_support/headless_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <png.h>

#include <cstdio>
#include <cstring>

#include "tarnel/native/gl.h"

namespace tarnel_egl_test_support {

namespace gl = tarnel::native::gl;

Rgba Image::pixel(std::uint32_t x, std::uint32_t y) const {
  // Widening y first keeps the product out of 32-bit arithmetic. At width 8, pixel (3, 2) starts
  // at (2 * 8 + 3) * 4 = 76. Nothing checks the range, so x and y must lie inside the image.
  const std::size_t at = (std::size_t{y} * width + x) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

namespace {

std::string egl_error(const char* step) {
  char code[16];
  // eglGetError also resets the stored error, so it must be called once, straight after the step
  // that failed.
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(step) + " failed (EGL error " + code + ")";
}

}  // namespace

std::expected<std::unique_ptr<HeadlessGl>, std::string> HeadlessGl::create(std::uint32_t width,
                                                                          std::uint32_t height) {
  // This is an extension function, so it is looked up at run time.
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return std::unexpected("EGL lacks eglGetPlatformDisplayEXT");
  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::unexpected(egl_error("eglGetPlatformDisplayEXT(surfaceless)"));
  EGLint major = 0;
  EGLint minor = 0;
  if (!eglInitialize(display, &major, &minor)) return std::unexpected(egl_error("eglInitialize"));
  // EGL starts out with OpenGL ES as the current API; without this call the context request would
  // be for ES.
  if (!eglBindAPI(EGL_OPENGL_API)) return std::unexpected(egl_error("eglBindAPI(OpenGL)"));

  // Surfaceless rendering needs no config (EGL_KHR_no_config_context).
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE, EGL_TRUE, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return std::unexpected(egl_error("eglCreateContext(3.3 core)"));

  // From here on the object owns the context, so each early return below also destroys it.
  std::unique_ptr<HeadlessGl> headless(new HeadlessGl());
  headless->display_ = display;
  headless->context_ = context;
  headless->width_ = width;
  headless->height_ = height;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    return std::unexpected(egl_error("eglMakeCurrent"));
  }
  // Every gl:: call below goes through this table, so it is filled before the first of them.
  gl::load_gl_funcs();

  gl::glGenRenderbuffers(1, &headless->color_);
  gl::glBindRenderbuffer(GL_RENDERBUFFER, headless->color_);
  gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width), GLsizei(height));
  gl::glGenRenderbuffers(1, &headless->depth_stencil_);
  gl::glBindRenderbuffer(GL_RENDERBUFFER, headless->depth_stencil_);
  gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
  gl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
  gl::glGenFramebuffers(1, &headless->framebuffer_);
  gl::glBindFramebuffer(GL_FRAMEBUFFER, headless->framebuffer_);
  gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, headless->color_);
  gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                headless->depth_stencil_);
  if (gl::glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    return std::unexpected("the offscreen framebuffer is incomplete");
  }
  // A context first made current without a surface starts with an empty viewport, and drawing
  // would produce no pixels.
  gl::glViewport(0, 0, GLsizei(width), GLsizei(height));
  return headless;
}

HeadlessGl::~HeadlessGl() {
  if (context_ == nullptr) return;
  // GL deletes names in whichever context is current. If another one is, the same numbers could
  // belong to its objects, so they are left to eglDestroyContext.
  if (eglGetCurrentContext() == context_) {
    if (framebuffer_ != 0) gl::glDeleteFramebuffers(1, &framebuffer_);
    if (color_ != 0) gl::glDeleteRenderbuffers(1, &color_);
    if (depth_stencil_ != 0) gl::glDeleteRenderbuffers(1, &depth_stencil_);
    // EGL puts off destroying a context while it is current, so it is released first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display_, context_);
}

void HeadlessGl::make_current() const {
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

void HeadlessGl::bind_framebuffer() const { gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_); }

Image HeadlessGl::read_pixels() const { return read_framebuffer(framebuffer_, width_, height_); }

Image HeadlessGl::read_framebuffer(std::uint32_t framebuffer, std::uint32_t width, std::uint32_t height) {
  gl::glFinish();
  // The read binding and pack alignment are saved here and restored after the read, so a check in
  // mid-test does not disturb the state of the code being tested.
  GLint read_binding = 0;
  GLint pack_alignment = 4;
  gl::glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_binding);
  gl::glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
  gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  gl::glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Rows must be packed without gaps to fit the buffer. An alignment of 8, for example, would
  // stretch a row of three pixels from 12 to 16 bytes.
  gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<std::uint8_t> bottom_up(std::size_t{width} * height * 4);
  gl::glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  gl::glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
  gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_binding));

  Image image{width, height, std::vector<std::uint8_t>(bottom_up.size())};
  const std::size_t row = std::size_t{width} * 4;
  // GL delivers the bottom row first. For height 8, output row 0 is copied from row 7 and output
  // row 7 from row 0.
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(image.rgba.data() + y * row, bottom_up.data() + (height - 1 - y) * row, row);
  }
  return image;
}

std::expected<void, std::string> write_png(const Image& image, const std::string& path) {
  png_image png{};
  // libpng expects the rest of the structure to be zero, which the empty braces ensure, and checks
  // this version.
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  // The second 0 is the row stride, which tells libpng that rows follow each other without
  // padding. A zero result means failure, with the reason in png.message.
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
    return std::unexpected("cannot write " + path + ": " + png.message);
  }
  return {};
}

}  // namespace tarnel_egl_test_support
