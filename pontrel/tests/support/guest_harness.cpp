/*
 * Gives the tests compiled guests, empty scratch folders, a headless GL context and a record of
 * what a guest asks of the display. Guests go from a .wasm file through compilation to an
 * instance, with failures returned as text. The recorded display is installed once for the process
 * and shared by all tests, so RecordingWindow clears its state when constructed. GlTest makes a
 * new context for each test, and the GL helpers at the end work on whichever context is current.
 */
#include "guest_harness.h"

#include <EGL/egl.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tarnel/native/gl.h"
#include "tarnel/native_display.h"
#include "tarnel/request.h"

namespace pontrel_test {

namespace gl = tarnel::native::gl;

std::filesystem::path guest_path(std::string_view name) {
  return std::filesystem::path(PONTREL_GUEST_DIR) / (std::string(name) + ".wasm");
}

// A file that cannot be opened yields an empty vector, which load_guest reports as a missing
// guest.
std::vector<std::uint8_t> guest_bytes(std::string_view name) {
  std::ifstream in(guest_path(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::expected<pontrel::Game, std::string> load_guest(std::string_view name, pontrel::Viewport viewport,
                                                     std::chrono::milliseconds call_limit) {
  const auto bytes = guest_bytes(name);
  if (bytes.empty()) return std::unexpected("test guest " + std::string(name) + " is missing");
  auto prepared = pontrel::PreparedGame::compile(bytes);
  if (!prepared) return std::unexpected(prepared.error());
  return pontrel::PreparedGame::instantiate_with_viewport(std::move(*prepared), viewport, call_limit);
}

// Returns the rest of each line that starts with the prefix, in order: "x 1", "y 2", "x 3" with
// prefix "x " give "1" and "3".
std::vector<std::string> lines_after(std::string_view text, std::string_view prefix) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// Must be called while a test runs, as the path is built from the current test's names. A second
// call with the same name in one test empties and returns the same folder, so anything still using
// the first one loses its files.
std::filesystem::path fresh_folder(std::string_view name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  auto folder = std::filesystem::current_path() / "scratch" / (std::string(info->test_suite_name()) + "." + info->name()) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

namespace {

// Lives outside RecordingClipboard because the display data owns that object once it is installed,
// while requests() still has to read the log.
std::vector<std::string>& clipboard_log() {
  static std::vector<std::string> log;
  return log;
}

std::atomic<bool>& clipboard_refuses() {
  static std::atomic<bool> refuses{false};
  return refuses;
}

// A refused set changes neither the stored text nor the log, so get() goes on returning the last
// accepted text.
class RecordingClipboard final : public tarnel::native::Clipboard {
 public:
  std::optional<std::string> get() override { return text_; }
  bool set(const std::string& text) override {
    if (clipboard_refuses()) return false;
    text_ = text;
    clipboard_log().push_back("clipboard " + text);
    return true;
  }

 private:
  std::optional<std::string> text_;
};

// The first call makes the channel and installs the display with its sending end; later calls just
// return the receiver. Code that needs the display must therefore run after a first call, which
// constructing a RecordingWindow ensures.
tarnel::native::RequestReceiver& display_requests() {
  static tarnel::native::RequestReceiver receiver = [] {
    auto [sender, receiver] = tarnel::native::request_channel();
    tarnel::native::NativeDisplayData data(std::move(sender));
    data.clipboard = std::make_unique<RecordingClipboard>();
    tarnel::set_display(std::move(data));
    return std::move(receiver);
  }();
  return receiver;
}

// Kinds without a text of their own are shown by their index in the variant, so an unexpected
// request still appears in a failed comparison.
std::string describe(const tarnel::native::Request& request) {
  using namespace tarnel::native;
  if (const auto* show = std::get_if<ShowMouse>(&request)) return show->shown ? "show" : "hide";
  if (const auto* cursor = std::get_if<SetMouseCursor>(&request)) {
    return "cursor " + std::to_string(static_cast<int>(cursor->icon));
  }
  if (const auto* ime = std::get_if<SetImeEnabled>(&request)) return ime->enabled ? "ime on" : "ime off";
  if (const auto* area = std::get_if<SetImeCursorArea>(&request)) {
    std::ostringstream text;
    text << "ime area " << area->x << " " << area->y << " " << area->width << " " << area->height;
    return text.str();
  }
  return "request " + std::to_string(request.index());
}

}  // namespace

// Draining here discards requests left by an earlier test and, on first use, installs the display.
// The refusal flag is reset too, as it outlives the window that set it.
RecordingWindow::RecordingWindow() {
  static_cast<void>(requests());
  clipboard_refuses() = false;
}

void RecordingWindow::refuse_clipboard(bool refuse) { clipboard_refuses() = refuse; }

std::vector<std::string> RecordingWindow::requests() {
  // Takes the clipboard entries and leaves the log empty, then drains the channel. Clipboard
  // entries thus come first whatever the real order, and a second call returns just what is new.
  std::vector<std::string> recorded = std::exchange(clipboard_log(), {});
  while (const auto request = display_requests().try_receive()) recorded.push_back(describe(*request));
  return recorded;
}

// The context has to exist before the first GL call; if it cannot be created, the assertion leaves
// SetUp before any is made.
void GlTest::SetUp() {
  auto headless = tarnel_egl_test_support::HeadlessGl::create(64, 64);
  ASSERT_TRUE(headless) << headless.error();
  headless_ = std::move(*headless);
  gl::glGenVertexArrays(1, &host_vertex_array_);
  gl::glBindVertexArray(host_vertex_array_);
}

// The vertex array is deleted while its context still exists, so the reset comes last.
void GlTest::TearDown() {
  if (host_vertex_array_) gl::glDeleteVertexArrays(1, &host_vertex_array_);
  headless_.reset();
}

// The query writes as many integers as pname has, so pname may have at most 16 and index must stay
// below that.
std::int32_t gl_integer(std::uint32_t pname, int index) {
  GLint values[16] = {};
  gl::glGetIntegerv(pname, values);
  return values[index];
}

void* gl_function(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

// Reads the texture's level 0 by attaching it to a temporary framebuffer. The earlier framebuffer
// binding is put back before returning, so a test can look at a texture between frames without
// changing where later drawing goes.
tarnel_egl_test_support::Image texture_pixels(std::uint32_t texture, std::uint32_t width, std::uint32_t height) {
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
