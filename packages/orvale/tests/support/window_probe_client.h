#pragma once

// What the window tests of the framework and the shell share: taking turns on the X display, a
// probe program with its input on a pipe and its output collected in a file, and the window's
// pixels as the X server holds them.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarnel_window_test_support/window_test_support.h"

// After the test framework, whose names the X headers' macros would clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace window_probe_client {

using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

// Window tests on one display take turns: they share its pointer and keyboard focus.
using DisplayTurn = tarnel_window_test::ServerLock;

// A probe program with its input on a pipe and its standard output and error in one file; it ends
// when its input is closed, which the destructor gives it two seconds to do.
class ProbeProcess : public tarnel_window_test::ChildProcess {
 public:
  using ChildProcess::ChildProcess;
  ~ProbeProcess() { (void)finish(2s); }
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  void send(const std::string& line) { EXPECT_TRUE(ChildProcess::send(line)) << line; }
};

// The colour of a pixel of an image read from the server (x and y inside it).
inline Rgb colour_at(const XImage& image, int x, int y) {
  const unsigned long pixel = XGetPixel(const_cast<XImage*>(&image), x, y);
  const auto channel = [pixel](unsigned long mask) { return static_cast<int>((pixel & mask) >> std::countr_zero(mask)); };
  return {channel(image.red_mask), channel(image.green_mask), channel(image.blue_mask)};
}

// The window's pixels as the X server holds them.
class WindowPixels {
 public:
  explicit WindowPixels(unsigned long window) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    // A window that is not viewable at this moment (a window manager unmaps it while it puts its
    // frame around it) or not wholly on the screen cannot be read: the read is not valid, and the
    // caller reads again. Xlib's own handler would end the process on that error.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) != 0) {
      width_ = attributes.width;
      height_ = attributes.height;
      image_ = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                         static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
  }
  ~WindowPixels() {
    if (image_ != nullptr) XDestroyImage(image_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  [[nodiscard]] bool valid() const { return image_ != nullptr; }
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  // A pixel of the window; one outside it (or of an image that could not be read) is a test's
  // fault, reported as a failure, and reads as black.
  [[nodiscard]] Rgb at(int x, int y) const {
    if (image_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) {
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") read outside the window of " << width_ << " x " << height_;
      return {0, 0, 0};
    }
    return colour_at(*image_, x, y);
  }

 private:
  Display* display_;
  XImage* image_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// Waits until the window shows the colour at (x, y), reading it every 40 ms for up to 20 s (longer
// under a sanitizer); answers the last colour seen. The wait ends as soon as the colour shows, so
// only a failing check waits long; a loaded machine can take seconds to put a frame on the window.
inline Rgb wait_for_pixel(unsigned long window, int x, int y, Rgb wanted) {
  Rgb seen{};
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
  for (;;) {
    const WindowPixels pixels(window);
    if (pixels.valid()) seen = pixels.at(x, y);
    if (seen == wanted || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(40ms);
  }
  return seen;
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

// Whether the window is mapped and shown; a window that is gone is not.
inline bool viewable(unsigned long window) {
  Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Xlib's own handler ends the process on the error a destroyed window gives.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes{};
  const bool shown = XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return shown;
}

// How long a program may take from its window's close to its end: 300 ms, and under a sanitizer the
// leak scan it runs at exit on top (over a second and a half for a program holding the guest
// engine, while other tests run beside it).
inline std::chrono::milliseconds quit_limit() {
  using namespace std::chrono_literals;
  return tarnel_window_test::patient(300ms) + (tarnel_window_test::sanitizer_slowdown > 1 ? 2000ms : 0ms);
}

// Presses Super+Q in the program's window and answers how long the program went on after the
// window closed; none when it still ran 20 s (patient) after the keys. The keys go to the focused
// window as the keyboard's own: the program closes its window on the press, and releases aimed at
// that window by its id would then fail and leave both keys held on the server, where the next
// program to take the focus gets a Super+Q it was not sent, or misses the one it is sent.
inline std::optional<std::chrono::milliseconds> quit_with_super_q(tarnel_window_test::ChildProcess& program,
                                                                  unsigned long window) {
  const std::string id = std::to_string(window);
  if (run("xdotool windowfocus --sync " + id + " key super+q") != 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + tarnel_window_test::patient(20s);
  std::optional<std::chrono::steady_clock::time_point> closed;
  for (;;) {
    const bool ended = program.wait_exit(0ms).has_value();
    const auto now = std::chrono::steady_clock::now();
    if (!closed && (ended || !viewable(window))) closed = now;
    if (ended) return std::chrono::duration_cast<std::chrono::milliseconds>(now - *closed);
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

}  // namespace window_probe_client
