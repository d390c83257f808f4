// The display state and the window functions, without a window: the request channel stands in
// for the event loop.

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>
#include <variant>

#include "tarnel/graphics/rendering_backend.h"
#include "tarnel/native_display.h"
#include "tarnel/request.h"
#include "tarnel/window.h"

namespace {

using namespace tarnel;
using native::Request;

// The asserts pin alternatives 0, 3, 7 and 9 of the request variant, so reordering or inserting
// one in front of them stops the build.
static_assert(Request(native::ScheduleUpdate{}).index() == 0);
static_assert(Request(native::SetMouseCursor{}).index() == 3);
static_assert(Request(native::UnusedRequest{}).index() == 7);
static_assert(Request(native::SetImeCursorArea{}).index() == 9);

// Waits up to `timeout_ms` for one descriptor; 0 only looks. With a single entry poll returns 1
// for an event, 0 for a timeout and -1 for an error, so the last two both read as false.
bool readable(int fd, int timeout_ms) {
  pollfd source{fd, POLLIN, 0};
  return poll(&source, 1, timeout_ms) == 1;
}

// Keeps the text in memory. `get` gives nullopt until the first `set`, and `set` always reports
// success.
class FakeClipboard final : public native::Clipboard {
 public:
  std::optional<std::string> get() override { return text_; }
  bool set(const std::string& text) override {
    text_ = text;
    return true;
  }

 private:
  std::optional<std::string> text_;
};

// The display state is filled once per process; the tests share it and its receiving end.
native::RequestReceiver& shared_display() {
  // The lambda runs on the first call only, so `set_display` is reached once however many tests
  // ask for the receiver. The sending end moves into the display data and the receiving end stays
  // here.
  static native::RequestReceiver receiver = [] {
    auto [sender, receiver] = native::request_channel();
    native::NativeDisplayData data(std::move(sender));
    data.screen_width = 1280;
    data.screen_height = 800;
    data.blocking_event_loop = true;
    data.clipboard = std::make_unique<FakeClipboard>();
    set_display(std::move(data));
    // A structured binding is not moved implicitly on return, so std::move is what hands the
    // receiving end over.
    return std::move(receiver);
  }();
  return receiver;
}

// Takes requests until the channel is empty. The channel is shared, so tests that count requests
// drain what earlier ones left.
std::vector<Request> drain(native::RequestReceiver& receiver) {
  std::vector<Request> requests;
  while (auto request = receiver.try_receive()) requests.push_back(*request);
  return requests;
}

TEST(DisplayStateDeathTest, FunctionsBeforeTheDisplayExistsStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose display is not set
  EXPECT_DEATH(static_cast<void>(window::screen_size()), "Backend has not initialized NATIVE_DISPLAY yet\\.");
  EXPECT_DEATH(window::schedule_update(), "Backend has not initialized NATIVE_DISPLAY yet\\.");
}

TEST(DisplayStateDeathTest, TheDisplayIsSetOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both calls run in the child process: `shared_display` sets the display there first, so the
  // second `set_display` is the one that stops.
  EXPECT_DEATH(
      {
        static_cast<void>(shared_display());
        set_display(native::NativeDisplayData(native::request_channel().first));
      },
      "NATIVE_DISPLAY already set");
}

TEST(DisplayStateDeathTest, RenderingBackendSelection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(static_cast<void>(window::new_rendering_backend()), "Backend has not initialized NATIVE_DISPLAY yet\\.");
  // Metal does not exist on this platform: a configuration asking for it gets a fixed message.
  EXPECT_DEATH(
      {
        native::NativeDisplayData data(native::request_channel().first);
        data.gfx_api = conf::AppleGfxApi::Metal;
        set_display(std::move(data));
        static_cast<void>(window::new_rendering_backend());
      },
      "Metal is not available on Linux: the window layer renders with OpenGL only");
}

TEST(DisplayState, ReadingFunctionsCopyTheState) {
  static_cast<void>(shared_display());
  {
    // The block ends before the window functions read the state, so this handle is no longer held
    // when they run.
    const auto state = native_display().lock();
    state->dpi_scale = 2.0f;
    state->view = native::ViewHandle{42};
    state->dropped_files.paths = {"/tmp/a", "/tmp/b"};
    state->dropped_files.bytes = {{1, 2, 3}};
  }
  EXPECT_EQ(window::screen_size(), (std::pair{1280.0f, 800.0f}));
  EXPECT_EQ(window::dpi_scale(), 2.0f);
  EXPECT_TRUE(window::blocking_event_loop());
  EXPECT_EQ(window::apple_gfx_api(), conf::AppleGfxApi::OpenGl);
  EXPECT_EQ(window::apple_view(), native::ViewHandle{42});
  // The count is the number of byte lists, not of paths.
  EXPECT_EQ(window::dropped_file_count(), 1u);
  // Paths and byte lists have separate bounds: index 1 has a path but no bytes.
  EXPECT_EQ(window::dropped_file_path(1), std::filesystem::path("/tmp/b"));
  EXPECT_EQ(window::dropped_file_path(2), std::nullopt);
  EXPECT_EQ(window::dropped_file_bytes(0), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(window::dropped_file_bytes(1), std::nullopt);
}

TEST(DisplayState, ChangingFunctionsSendRequestsInOrder) {
  auto& receiver = shared_display();
  drain(receiver);
  window::set_mouse_cursor(CursorIcon::Pointer);
  window::set_cursor_grab(true);
  window::show_mouse(false);
  window::set_ime_enabled(true);
  window::set_ime_cursor_area(1.0f, 2.0f, -3.0f, -4.0f);
  window::schedule_update();
  const auto requests = drain(receiver);
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(std::get<native::SetMouseCursor>(requests[0]).icon, CursorIcon::Pointer);
  EXPECT_TRUE(std::get<native::SetCursorGrab>(requests[1]).grab);
  EXPECT_FALSE(std::get<native::ShowMouse>(requests[2]).shown);
  EXPECT_TRUE(std::get<native::SetImeEnabled>(requests[3]).enabled);
  // The area goes out unchanged; the loop clamps a negative size.
  const auto& area = std::get<native::SetImeCursorArea>(requests[4]);
  EXPECT_EQ(area.width, -3.0f);
  EXPECT_EQ(area.height, -4.0f);
  EXPECT_TRUE(std::holds_alternative<native::ScheduleUpdate>(requests[5]));
}

TEST(DisplayState, RequestFromAnotherThreadWakesTheLoop) {
  auto& receiver = shared_display();
  // Old requests and an old wake must both go first, or the poll below would succeed without the
  // worker.
  drain(receiver);
  receiver.clear_wake();
  ASSERT_FALSE(readable(receiver.wake_fd(), 0));
  std::thread worker([] {
    // The pause lets the main thread reach poll first. The 5000 ms below is an upper limit, not an
    // expected wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    window::schedule_update();
  });
  EXPECT_TRUE(readable(receiver.wake_fd(), 5000));
  worker.join();
  const auto requests = drain(receiver);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<native::ScheduleUpdate>(requests[0]));
}

TEST(DisplayState, QuitFlags) {
  auto& receiver = shared_display();
  drain(receiver);
  receiver.clear_wake();
  // `quit` is `order_quit`: it sets the flag and wakes the loop without a request.
  window::quit();
  EXPECT_TRUE(native_display().lock()->quit_ordered);
  EXPECT_TRUE(readable(receiver.wake_fd(), 0));
  EXPECT_TRUE(drain(receiver).empty());

  // The temporary handle is released at the end of the statement, before `cancel_quit` needs the
  // state.
  native_display().lock()->quit_requested = true;
  window::cancel_quit();
  EXPECT_FALSE(native_display().lock()->quit_requested);
  window::cancel_quit();  // a flag that is clear stays clear
  EXPECT_FALSE(native_display().lock()->quit_requested);
  // The display outlives this test, so the flag set by `quit` is put back for the tests that
  // follow.
  native_display().lock()->quit_ordered = false;
}

TEST(DisplayState, ClipboardGoesThroughTheInstalledImplementation) {
  static_cast<void>(shared_display());
  EXPECT_TRUE(window::clipboard_set("héllo"));
  EXPECT_EQ(window::clipboard_get(), "héllo");
}

TEST(RequestChannel, SendsAfterTheReceiverIsGoneAreDropped) {
  auto [sender, receiver] = native::request_channel();
  sender.send(native::ShowMouse{true});
  // The number is taken before `close`, and the wake left by the first send is cleared, so a
  // signal seen later could only come from the calls after `close`.
  const int wake_fd = receiver.wake_fd();
  receiver.clear_wake();
  receiver.close();
  sender.send(native::ShowMouse{false});
  sender.wake();
  // For a closed descriptor poll would return 1 with POLLNVAL, so false also shows that the
  // descriptor is still open while the sender lives.
  EXPECT_FALSE(readable(wake_fd, 0));
}

}  // namespace
