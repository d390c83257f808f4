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

// The number of separate runs of the colour down column x: the list items drawn across it.
std::size_t bars_down(const Screenshot& shot, std::uint32_t x, Rgb colour) {
  std::size_t bars = 0;
  bool inside = false;
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    const bool on = near(shot.at(x, y), colour);
    bars += on && !inside;
    inside = on;
  }
  return bars;
}

// Waits until column x shows `count` list items; answers the last number seen.
std::size_t wait_for_bars(const std::string& window, std::uint32_t x, Rgb colour, std::size_t count) {
  std::size_t seen = 0;
  for (int i = 0; i < 50; ++i) {
    const Screenshot shot = screenshot(window);
    seen = x < shot.width ? bars_down(shot, x, colour) : 0;
    if (seen == count) break;
    std::this_thread::sleep_for(100ms);
  }
  return seen;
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

// The app's colours and places (its style sheet): the "+" button is a 100 x 40 px red box at the
// top left, the count is drawn to its right, and each list item is a blue 160 x 20 px bar, one below
// the other. Column 150 crosses every item right of its text.
constexpr Rgb button_red{200, 30, 30};
constexpr Rgb item_blue{30, 30, 200};

TEST(CounterWindow, ClicksOnTheButtonCountAndAddItemsInTheDocumentAndOnScreen) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const ServerLock lock;
  App app;
  const std::string window = start(app);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(app.wait_for("document count=0 items=0"));
  Screenshot before = screenshot(window);
  ASSERT_FALSE(before.pixels.empty());
  EXPECT_TRUE(near(before.at(50, 20), button_red));
  EXPECT_EQ(bars_down(before, 150, item_blue), 0U);

  for (std::size_t clicks = 1; clicks <= 2; ++clicks) {
    const std::string n = std::to_string(clicks);
    // A real pointer event: the X server moves its pointer into the button and clicks there.
    ASSERT_EQ(run("xdotool mousemove --window " + window + " 50 20 click 1"), 0);
    ASSERT_TRUE(app.wait_for("state count=" + n + " items=" + n)) << "click " << n;
    EXPECT_TRUE(app.wait_for("document count=" + n + " items=" + n)) << "click " << n;
    EXPECT_EQ(wait_for_bars(window, 150, item_blue, clicks), clicks) << "click " << n;
    const Screenshot after = screenshot(window);
    EXPECT_NE(region(after, 110, 0, 240, 50), region(before, 110, 0, 240, 50)) << "the count's pixels stay";
    before = after;
  }
  EXPECT_TRUE(near(before.at(50, 20), button_red)) << "the button moved";
}

}  // namespace
