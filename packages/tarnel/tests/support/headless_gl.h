#pragma once

// Headless OpenGL for render tests: a GL 3.3+ core context on EGL's surfaceless Mesa platform
// (no X server), an offscreen framebuffer of a given size, the tarnel GL table loaded through its
// default loader, and read-back of RGBA pixels. llvmpipe gives the same bytes on every run, so
// tests can compare pixels exactly.
//
//   auto gl = tarnel_egl_test_support::HeadlessGl::create(64, 32);
//   ASSERT_TRUE(gl) << gl.error();
//   ... draw into (*gl)->framebuffer() (bound after create) ...
//   const auto image = (*gl)->read_pixels();          // rows top first
//   EXPECT_EQ(image.pixel(0, 0), (Rgba{54, 43, 85, 255}));
//   write_png(image, "/tmp/frame.png");                // for looking at a failure

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnel_egl_test_support {

using Rgba = std::array<std::uint8_t, 4>;

// RGBA8 pixels, rows from the top of the picture down, tightly packed.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  [[nodiscard]] Rgba pixel(std::uint32_t x, std::uint32_t y) const;
};

class HeadlessGl {
 public:
  // Creates the context, makes it current, loads the GL table, and creates and binds a
  // framebuffer of the size with an RGBA8 colour and a 24/8 depth-stencil attachment.
  [[nodiscard]] static std::expected<std::unique_ptr<HeadlessGl>, std::string> create(std::uint32_t width,
                                                                                      std::uint32_t height);
  ~HeadlessGl();
  HeadlessGl(const HeadlessGl&) = delete;
  HeadlessGl& operator=(const HeadlessGl&) = delete;

  [[nodiscard]] std::uint32_t width() const { return width_; }
  [[nodiscard]] std::uint32_t height() const { return height_; }
  // The size as the window layer reports a drawable (for GlContext).
  [[nodiscard]] std::pair<float, float> drawable_size() const { return {float(width_), float(height_)}; }
  [[nodiscard]] std::uint32_t framebuffer() const { return framebuffer_; }

  void make_current() const;
  void bind_framebuffer() const;
  // Waits for drawing to finish and reads the whole offscreen framebuffer.
  [[nodiscard]] Image read_pixels() const;
  // Reads the colour attachment 0 of any framebuffer, rows top first.
  [[nodiscard]] static Image read_framebuffer(std::uint32_t framebuffer, std::uint32_t width, std::uint32_t height);

 private:
  HeadlessGl() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t framebuffer_ = 0;
  std::uint32_t color_ = 0;
  std::uint32_t depth_stencil_ = 0;
};

// Writes the image as an 8-bit RGBA PNG file.
[[nodiscard]] std::expected<void, std::string> write_png(const Image& image, const std::string& path);

}  // namespace tarnel_egl_test_support
