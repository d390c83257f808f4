#pragma once

// Shared by the guest runtime's tests: loading the test guests, a headless GL context with a host
// framebuffer and vertex array, a recorder of window requests, and captured standard error.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pontrel/game.h"
#include "pontrel/window_link.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace pontrel_test {

[[nodiscard]] std::filesystem::path guest_path(std::string_view name);
[[nodiscard]] std::vector<std::uint8_t> guest_bytes(std::string_view name);

// Compiles and instantiates a test guest.
[[nodiscard]] std::expected<pontrel::Game, std::string> load_guest(
    std::string_view name, pontrel::Viewport viewport = pontrel::Viewport::make(64, 64, 1.0f));

// Runs `f` and returns what it wrote to standard error.
template <typename F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Lines of `text` that start with `prefix`, without the prefix.
[[nodiscard]] std::vector<std::string> lines_after(std::string_view text, std::string_view prefix);

// A fresh empty folder under the test's working folder.
[[nodiscard]] std::filesystem::path fresh_folder(std::string_view name);

// Records the window requests guests make.
class RecordingWindow : public pontrel::window_link::WindowRequests {
 public:
  RecordingWindow() { pontrel::window_link::install(this); }
  ~RecordingWindow() override { pontrel::window_link::install(nullptr); }

  void show_mouse(bool shown) override { requests.push_back(shown ? "show" : "hide"); }
  void set_mouse_cursor(pontrel::window_link::CursorIcon icon) override {
    requests.push_back("cursor " + std::to_string(static_cast<int>(icon)));
  }
  void set_ime_enabled(bool enabled) override { requests.push_back(enabled ? "ime on" : "ime off"); }
  void set_ime_cursor_area(float x, float y, float width, float height) override;
  bool clipboard_set(std::string_view text) override {
    requests.push_back("clipboard " + std::string(text));
    return clipboard_accepts;
  }

  std::vector<std::string> requests;
  bool clipboard_accepts = true;
};

// A headless GL context whose "host" framebuffer and vertex array are bound, as the browser's are
// when it runs a guest.
class GlTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] std::uint32_t host_framebuffer() const { return headless_->framebuffer(); }
  [[nodiscard]] std::uint32_t host_vertex_array() const { return host_vertex_array_; }
  [[nodiscard]] static std::int32_t gl_integer(std::uint32_t pname, int index = 0);
  // A GL function the window layer's table does not carry.
  [[nodiscard]] static void* gl_function(const char* name);
  // The RGBA pixels of a texture, rows top first.
  [[nodiscard]] static tarnel_egl_test_support::Image texture_pixels(std::uint32_t texture, std::uint32_t width,
                                                                     std::uint32_t height);

  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> headless_;
  std::uint32_t host_vertex_array_ = 0;
};

}  // namespace pontrel_test
