#pragma once

// Shared by the guest runtime's tests: loading the test guests, a headless GL context with a host
// framebuffer and vertex array, a recorder of window requests, and captured standard error.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pontrel/game.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace pontrel_test {

[[nodiscard]] std::filesystem::path guest_path(std::string_view name);
[[nodiscard]] std::vector<std::uint8_t> guest_bytes(std::string_view name);

// Compiles and instantiates a test guest.
[[nodiscard]] std::expected<pontrel::Game, std::string> load_guest(
    std::string_view name, pontrel::Viewport viewport = pontrel::Viewport::make(64, 64, 1.0f),
    std::chrono::milliseconds call_limit = pontrel::default_call_limit);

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

// Records what guests ask of the window: the requests they send through the window layer's
// display state (which stands in for the event loop here) and the texts they put on its clipboard.
class RecordingWindow {
 public:
  // Sets up the process's display state the first time; forgets what earlier tests recorded.
  RecordingWindow();

  // "show", "hide", "cursor 2", "ime on", "ime off", "ime area 1.5 2 -3 4", "clipboard text", in
  // order (clipboard texts first); each call returns what came since the last one.
  [[nodiscard]] std::vector<std::string> requests();
  // From now on the clipboard refuses texts (as an X server refuses a stale selection request), or
  // takes them again.
  void refuse_clipboard(bool refuse);
};

[[nodiscard]] std::int32_t gl_integer(std::uint32_t pname, int index = 0);
// A GL function the window layer's table does not carry.
[[nodiscard]] void* gl_function(const char* name);
// The RGBA pixels of a texture, rows top first.
[[nodiscard]] tarnel_egl_test_support::Image texture_pixels(std::uint32_t texture, std::uint32_t width,
                                                            std::uint32_t height);

// A headless GL context whose "host" framebuffer and vertex array are bound, as the browser's are
// when it runs a guest.
class GlTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  [[nodiscard]] std::uint32_t host_framebuffer() const { return headless_->framebuffer(); }
  [[nodiscard]] std::uint32_t host_vertex_array() const { return host_vertex_array_; }

  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> headless_;
  std::uint32_t host_vertex_array_ = 0;
};

}  // namespace pontrel_test
