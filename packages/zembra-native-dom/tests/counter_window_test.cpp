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

// Waits until the window's pixels differ from `before` (a frame after the change is drawn).
bool pixels_change(const std::string& window, const Screenshot& before) {
  for (int i = 0; i < 50; ++i) {
    if (screenshot(window).pixels != before.pixels) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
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
  for (int i = 0; i < 50; ++i) {
    if (items_in_place(screenshot(window), count)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The pixels of a rectangle of the window, row by row.
std::vector<Rgb> region(const Screenshot& shot, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  std::vector<Rgb> pixels;
  for (std::uint32_t y = y0; y < std::min(y1, shot.height); ++y) {
    for (std::uint32_t x = x0; x < std::min(x1, shot.width); ++x) pixels.push_back(shot.at(x, y));
  }
  return pixels;
}

// The application's window id once its first frame is drawn, with the initial state seen.
std::string start(App& app) {
  const auto ready = app.wait_for("ready ", 30s);
  EXPECT_TRUE(ready) << "the application did not draw its first frame";
  if (!ready) return {};
  EXPECT_TRUE(app.wait_for("state count=0 items=0 status=waiting"));
  return ready->substr(6);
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

// The app's "+" button is a 100 x 40 px red box at the top left, the count is drawn to its right.
// Its "+" sits in its centre, so its colour is read near its left edge.
constexpr Rgb button_red{200, 30, 30};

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
