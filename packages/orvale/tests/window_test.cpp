// The frame loop in a real X window (the Xvfb that scripts/test starts): the probe program runs
// the framework with the stage as the root handler; the tests look at the window's pixels through
// the X server and drive it with xdotool.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// After the test framework, whose names the X headers' macros would clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

// Window tests on one display take turns: they share its pointer and keyboard focus. The lock
// file is the one the window layer's tests use.
class DisplayTurn {
 public:
  DisplayTurn() {
    std::string display = std::getenv("DISPLAY");
    for (char& c : display) c = (c == ':' || c == '/' || c == '.') ? '_' : c;
    fd_ = open(("/tmp/tarnel-window-tests" + display + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~DisplayTurn() {
    if (fd_ >= 0) close(fd_);
  }
  DisplayTurn(const DisplayTurn&) = delete;
  DisplayTurn& operator=(const DisplayTurn&) = delete;

 private:
  int fd_ = -1;
};

// The probe with its input on a pipe and its output collected in a file.
class ProbeProcess {
 public:
  ProbeProcess() {
    char path[] = "/tmp/orvale-probe-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    output_ = path;
    int to_probe[2];
    if (pipe2(to_probe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_probe[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char* argv[] = {const_cast<char*>(ORVALE_WINDOW_PROBE), nullptr};
    if (posix_spawn(&pid_, ORVALE_WINDOW_PROBE, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(to_probe[0]);
    input_ = to_probe[1];
  }
  ~ProbeProcess() {
    (void)finish(2s);
    std::remove(output_.c_str());
  }
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (input_ < 0) return;
    EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The first output line after the last one found that starts with the prefix.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      std::ifstream file(output_);
      std::vector<std::string> lines;
      for (std::string line; std::getline(file, line);) lines.push_back(line);
      for (; scanned_ < lines.size(); ++scanned_) {
        if (lines[scanned_].starts_with(prefix)) return lines[scanned_++];
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

  // Closes the probe's input, which ends its main future, and answers its exit status; a probe
  // still running after the timeout is killed (status 128 + the signal).
  int finish(std::chrono::milliseconds timeout = 10s) {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  [[nodiscard]] std::string output() const {
    std::ifstream file(output_);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string output_;
  std::size_t scanned_ = 0;
  int status_ = -1;
};

// The window's pixels as the X server holds them.
class WindowPixels {
 public:
  explicit WindowPixels(unsigned long window) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return;
    image_ = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                       static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }
  ~WindowPixels() {
    if (image_ != nullptr) XDestroyImage(image_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  [[nodiscard]] bool valid() const { return image_ != nullptr; }
  [[nodiscard]] Rgb at(int x, int y) const {
    const unsigned long pixel = XGetPixel(image_, x, y);
    const auto channel = [pixel](unsigned long mask) {
      return static_cast<int>((pixel & mask) >> std::countr_zero(mask));
    };
    return {channel(image_->red_mask), channel(image_->green_mask), channel(image_->blue_mask)};
  }

 private:
  Display* display_;
  XImage* image_ = nullptr;
};

// Waits until the window shows the colour at (x, y); answers the last colour seen.
Rgb wait_for_pixel(unsigned long window, int x, int y, Rgb wanted) {
  Rgb seen{};
  for (int attempt = 0; attempt < 50; ++attempt) {
    const WindowPixels pixels(window);
    if (pixels.valid()) seen = pixels.at(x, y);
    if (seen == wanted) break;
    std::this_thread::sleep_for(40ms);
  }
  return seen;
}

int run(const std::string& command) { return std::system(command.c_str()); }

class OrvaleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
    // The probe starts once this test has the display to itself.
    turn_.emplace();
    probe_.emplace();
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
  EXPECT_EQ(probe_->finish(), 0);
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
