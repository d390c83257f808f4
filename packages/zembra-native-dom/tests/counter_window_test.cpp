// The counter application in a real window under Xvfb: clicks through xdotool change its signals,
// the document renders again and the window's pixels change; a message sent from a sarvo worker
// thread updates the view at the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarnel_window_test_support/window_test_support.h"

namespace {

using namespace std::chrono_literals;

// The application with its standard input on a pipe and its output read line by line; "quit"
// ends it.
class App : public tarnel_window_test::ChildProcess {
 public:
  App() : ChildProcess(ZEMBRA_COUNTER_WINDOW) { EXPECT_TRUE(started()); }
  ~App() {
    send("quit");
    (void)finish(5s);
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;
};

int run(const std::string& command) { return std::system(command.c_str()); }

using tarnel_window_test::Rgb;
using tarnel_window_test::Screenshot;
using tarnel_window_test::ServerLock;
using tarnel_window_test::screenshot;

// Reads the window every 100 ms until `shows` holds of its pixels, for up to 20 s (a loaded machine
// can take seconds to put a frame on the window); false then.
template <typename Check>
bool wait_for_window(const std::string& window, Check shows) {
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
  for (;;) {
    if (shows(screenshot(window))) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// Waits until the window's pixels differ from `before` (a frame after the change is drawn).
bool pixels_change(const std::string& window, const Screenshot& before) {
  return wait_for_window(window, [&](const Screenshot& shot) { return shot.pixels != before.pixels; });
}

// Each channel within 8 of the wanted colour: the software rasteriser may round a fill.
bool near(Rgb seen, Rgb wanted) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(int{seen[i]} - int{wanted[i]}) > 8) return false;
  }
  return true;
}

// The app's list items are blue 160 x 20 px bars from y = 60 down, one every 24 px (the
// application's style sheet). Whether exactly the first `count` places show a bar, looking at
// column 150, right of each item's text.
constexpr Rgb item_blue{30, 30, 200};
bool items_in_place(const Screenshot& shot, std::size_t count) {
  const auto bar_at = [&](std::size_t index) {
    const auto y = static_cast<std::uint32_t>(70 + 24 * index);
    return y < shot.height && 150 < shot.width && near(shot.at(150, y), item_blue);
  };
  for (std::size_t index = 0; index < count; ++index) {
    if (!bar_at(index)) return false;
  }
  return !bar_at(count);
}

// Waits until the window shows exactly `count` list items in their places.
bool wait_for_items(const std::string& window, std::size_t count) {
  return wait_for_window(window, [count](const Screenshot& shot) { return items_in_place(shot, count); });
}

// The pixels of a rectangle of the window, row by row.
std::vector<Rgb> region(const Screenshot& shot, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  std::vector<Rgb> pixels;
  for (std::uint32_t y = y0; y < std::min(y1, shot.height); ++y) {
    for (std::uint32_t x = x0; x < std::min(x1, shot.width); ++x) pixels.push_back(shot.at(x, y));
  }
  return pixels;
}

// The app's "+" button is a 100 x 40 px red box at the top left, the count is drawn to its right.
// Its "+" sits in its centre, so its colour is read near its left edge.
constexpr Rgb button_red{200, 30, 30};

// The application's window id once its first frame is on the window, with the initial state seen.
// "ready" comes in the first frame before its swap, so the window is read until the button shows.
std::string start(App& app) {
  const auto ready = app.wait_for("ready ", 30s);
  EXPECT_TRUE(ready) << "the application did not draw its first frame";
  if (!ready) return {};
  EXPECT_TRUE(app.wait_for("state count=0 items=0 status=waiting"));
  const std::string window = ready->substr(6);
  EXPECT_TRUE(wait_for_window(window, [](const Screenshot& shot) {
    return shot.width > 10 && shot.height > 20 && near(shot.at(10, 20), button_red);
  })) << "the first frame on the window";
  return window;
}

TEST(CounterWindow, AMessageFromAWorkerThreadUpdatesTheViewAtTheNextFrame) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const ServerLock lock;
  App app;
  const std::string window = start(app);
  ASSERT_FALSE(window.empty());
  Screenshot pixels = screenshot(window);
  ASSERT_FALSE(pixels.pixels.empty());

  for (const std::string text : {"loading", "done"}) {
    app.send("send " + text);
    ASSERT_TRUE(app.wait_for("state count=0 items=0 status=" + text)) << text;
    EXPECT_TRUE(pixels_change(window, pixels)) << text;
    pixels = screenshot(window);
  }
}

TEST(CounterWindow, ClicksOnTheButtonCountAndAddItemsInTheDocumentAndOnScreen) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const ServerLock lock;
  App app;
  const std::string window = start(app);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(app.wait_for("document count=0 items=0"));
  Screenshot before = screenshot(window);
  ASSERT_FALSE(before.pixels.empty());
  EXPECT_TRUE(near(before.at(10, 20), button_red));
  EXPECT_TRUE(items_in_place(before, 0));

  for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
    const std::string n = std::to_string(clicks);
    // A real pointer event: the X server moves its pointer into the button and clicks there.
    ASSERT_EQ(run("xdotool mousemove --window " + window + " 50 20 click 1"), 0);
    ASSERT_TRUE(app.wait_for("state count=" + n + " items=" + n)) << "click " << n;
    EXPECT_TRUE(app.wait_for("document count=" + n + " items=" + n)) << "click " << n;
    EXPECT_TRUE(wait_for_items(window, clicks)) << "click " << n;
    const Screenshot after = screenshot(window);
    EXPECT_NE(region(after, 110, 0, 240, 50), region(before, 110, 0, 240, 50)) << "the count's pixels stay";
    before = after;
  }
  EXPECT_TRUE(near(before.at(10, 20), button_red)) << "the button moved";
}

}  // namespace
