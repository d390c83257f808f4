// A benchmark finds the window of the program it started among the other windows of the display:
// a desktop's (larger and opened earlier), another program's that names its own process, and a
// window manager's frame around the program's window.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "process_window.h"
#include "tarnel_window_test_support/window_test_support.h"

namespace {

constexpr long program_pid = 424242;
constexpr long other_pid = 515151;

class ProcessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("KESTRIN_TEST_DISPLAYS") == nullptr) {
      GTEST_SKIP() << "window tests need an X server (DISPLAY)";
    }
    lock_.emplace();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no X server at " << std::getenv("DISPLAY");
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) XDestroyWindow(display_, *it);
    XCloseDisplay(display_);
  }

  // A window of that size inside `parent` (the root window when None), naming `pid` when given.
  Window window(unsigned width, unsigned height, std::optional<long> pid, bool mapped = true, Window parent = None) {
    if (parent == None) parent = DefaultRootWindow(display_);
    const Window created = XCreateSimpleWindow(display_, parent, 0, 0, width, height, 0, 0, 0);
    windows_.push_back(created);
    if (pid) {
      const Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
      XChangeProperty(display_, created, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&*pid), 1);
    }
    if (mapped) XMapWindow(display_, created);
    XSync(display_, False);
    return created;
  }

  std::optional<tarnel_window_test::ServerLock> lock_;
  Display* display_ = nullptr;
  std::vector<Window> windows_;
};

TEST_F(ProcessWindowTest, FindsTheProgramsOwnWindowAmongOthers) {
  // A clock of 400 x 400 and another program's large window, both opened before the program's.
  window(400, 400, std::nullopt);
  window(1280, 800, other_pid);
  const Window own = window(1280, 800, program_pid);
  EXPECT_EQ(kestrin_bench::viewable_window_of(display_, program_pid), own);
}

TEST_F(ProcessWindowTest, FindsTheWindowInsideAWindowManagersFrame) {
  window(400, 400, std::nullopt);
  const Window frame = window(1284, 830, std::nullopt);
  const Window own = window(1280, 800, program_pid, true, frame);
  EXPECT_EQ(kestrin_bench::viewable_window_of(display_, program_pid), own);
}

TEST_F(ProcessWindowTest, FindsNothingUntilTheProgramsWindowIsViewable) {
  window(400, 400, std::nullopt);
  window(1280, 800, other_pid);
  const Window own = window(1280, 800, program_pid, false);
  EXPECT_EQ(kestrin_bench::viewable_window_of(display_, program_pid), std::nullopt);
  // Mapped inside a frame that is not: still not viewable.
  const Window frame = window(1284, 830, std::nullopt, false);
  window(1280, 800, program_pid, true, frame);
  EXPECT_EQ(kestrin_bench::viewable_window_of(display_, program_pid), std::nullopt);
  XMapWindow(display_, own);
  XSync(display_, False);
  EXPECT_EQ(kestrin_bench::viewable_window_of(display_, program_pid), own);
}

}  // namespace
