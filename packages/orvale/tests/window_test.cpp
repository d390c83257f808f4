// The frame loop in a real X window (the Xvfb that scripts/test starts): the probe program runs
// the framework with the stage as the root handler; the tests look at the window's pixels through
// the X server and drive it with xdotool.

#include <gtest/gtest.h>

#include <sstream>

#include "support/window_probe_client.h"

namespace {

using namespace window_probe_client;

class OrvaleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
    // The probe starts once this test has the display to itself.
    turn_.emplace();
    probe_.emplace(ORVALE_WINDOW_PROBE);
    const auto ready = probe_->wait_for("ready ");
    ASSERT_TRUE(ready) << probe_->output();
    std::istringstream fields(ready->substr(6));
    fields >> window_ >> size_;
  }

  std::optional<DisplayTurn> turn_;
  std::optional<ProbeProcess> probe_;  // declared after the turn: it ends before the turn is given up
  unsigned long window_ = 0;
  std::string size_;
};

// The probe's extra environment wins over what the test inherited, and leaves the rest alone.
TEST(ProbeProcessEnvironment, ExtraVariablesReplaceInheritedOnes) {
  ::setenv("PROBE_TEST_REPLACED", "inherited", 1);
  ::setenv("PROBE_TEST_KEPT", "inherited", 1);
  ProbeProcess probe("/bin/sh", {"-c", "echo \"$PROBE_TEST_REPLACED $PROBE_TEST_KEPT $PROBE_TEST_ADDED\"; env | grep -c '^PROBE_TEST_REPLACED='"},
                     {"PROBE_TEST_REPLACED=ours", "PROBE_TEST_ADDED=added"});
  EXPECT_EQ(probe.finish(), 0);
  EXPECT_EQ(probe.output(), "ours inherited added\n1\n");
  ::unsetenv("PROBE_TEST_REPLACED");
  ::unsetenv("PROBE_TEST_KEPT");
}

const Rgb background{54, 43, 85};
const Rgb frame_grey{68, 68, 68};
const Rgb centre_grey{238, 238, 238};
const Rgb title_grey{170, 170, 170};

TEST_F(OrvaleWindowTest, DrawsTextAndTheUiAndReplaysInputThroughTheStage) {
  EXPECT_EQ(size_, "480x320");
  EXPECT_EQ(wait_for_pixel(window_, 5, 5, background), background);
  EXPECT_EQ(wait_for_pixel(window_, 200, 150, frame_grey), frame_grey);
  EXPECT_EQ(wait_for_pixel(window_, 275, 150, centre_grey), centre_grey);
  EXPECT_EQ(wait_for_pixel(window_, 275, 105, title_grey), title_grey);
  {
    // The text's strokes: white pixels between its baseline and its cap height.
    const WindowPixels pixels(window_);
    ASSERT_TRUE(pixels.valid());
    int white = 0;
    for (int y = 30; y < 60; ++y) {
      for (int x = 20; x < 300; ++x) white += pixels.at(x, y) == Rgb{255, 255, 255};
    }
    EXPECT_GT(white, 150);
    EXPECT_EQ(pixels.at(20, 70), background);
  }

  ASSERT_EQ(run("xdotool mousemove --window " + std::to_string(window_) + " 30 40"), 0);
  EXPECT_TRUE(probe_->wait_for("motion 30 40")) << probe_->output();
  ASSERT_EQ(run("xdotool click 1"), 0);
  EXPECT_TRUE(probe_->wait_for("down 0 30 40")) << probe_->output();
  EXPECT_TRUE(probe_->wait_for("up 0 30 40")) << probe_->output();

  probe_->send("quit");
  EXPECT_TRUE(probe_->wait_for("loop ended")) << "the completed main future ends the window loop";
  EXPECT_EQ(probe_->finish(), 0) << probe_->output();
}

TEST_F(OrvaleWindowTest, TheUiWindowFollowsADragOfItsTitleBar) {
  const std::string id = std::to_string(window_);
  ASSERT_EQ(run("xdotool mousemove --window " + id + " 210 105"), 0);
  ASSERT_TRUE(probe_->wait_for("motion 210 105"));
  ASSERT_EQ(run("xdotool mousedown 1"), 0);
  ASSERT_TRUE(probe_->wait_for("down 0 210 105"));
  ASSERT_EQ(run("xdotool mousemove --window " + id + " 110 55"), 0);
  ASSERT_TRUE(probe_->wait_for("motion 110 55"));
  ASSERT_EQ(run("xdotool mouseup 1"), 0);
  ASSERT_TRUE(probe_->wait_for("up 0 110 55"));
  probe_->send("where");
  EXPECT_EQ(probe_->wait_for("window at "), "window at 100 50");
  EXPECT_EQ(wait_for_pixel(window_, 100, 100, frame_grey), frame_grey);
  EXPECT_EQ(wait_for_pixel(window_, 345, 150, background), background) << "nothing is left at the old place";
  EXPECT_EQ(probe_->finish(), 0) << "closing the probe's input ends it";
}

}  // namespace
