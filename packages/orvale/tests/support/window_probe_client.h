#pragma once

// What the window tests of the framework and the shell share: taking turns on the X display, a
// probe program with its input on a pipe and its output collected in a file, and the window's
// pixels as the X server holds them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarnel_window_test_support/window_test_support.h"

// After the test framework, whose names the X headers' macros would clash with.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace window_probe_client {

using namespace std::chrono_literals;
using Rgb = std::array<int, 3>;

// Window tests on one display take turns: they share its pointer and keyboard focus.
using DisplayTurn = tarnel_window_test::ServerLock;

// A probe program with its input on a pipe and its standard output and error in one file.
class ProbeProcess {
 public:
  explicit ProbeProcess(const std::string& program, const std::vector<std::string>& arguments = {},
                        const std::vector<std::string>& extra_environment = {}) {
    char path[] = "/tmp/window-probe-XXXXXX";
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
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // "NAME=value" entries of the extra environment replace the inherited variables of that name: a
    // program given a name twice reads the first entry, which would be the inherited one.
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view inherited(*e);
      const bool replaced = std::any_of(extra_environment.begin(), extra_environment.end(),
                                        [&](const std::string& extra) { return name_of(extra) == name_of(inherited); });
      if (!replaced) env.emplace_back(inherited);
    }
    env.insert(env.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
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

  // Every output line from the current scan position on that starts with the prefix, without
  // moving the position.
  [[nodiscard]] std::vector<std::string> lines_from_here(const std::string& prefix) const {
    std::ifstream file(output_);
    std::vector<std::string> found;
    std::size_t index = 0;
    for (std::string line; std::getline(file, line); ++index) {
      if (index >= scanned_ && line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

  // Closes the probe's input and answers its exit status; a probe still running after the timeout
  // is killed (status 128 + the signal).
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
    width_ = attributes.width;
    height_ = attributes.height;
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
  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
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
  int width_ = 0;
  int height_ = 0;
};

// Waits until the window shows the colour at (x, y); answers the last colour seen.
inline Rgb wait_for_pixel(unsigned long window, int x, int y, Rgb wanted, int attempts = 50) {
  Rgb seen{};
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const WindowPixels pixels(window);
    if (pixels.valid()) seen = pixels.at(x, y);
    if (seen == wanted) break;
    std::this_thread::sleep_for(40ms);
  }
  return seen;
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace window_probe_client
