#pragma once

// What window tests on a real X server share: taking turns on the server, and reading a window's
// pixels back through xwd. Header-only, for the tests of tarnel and of the libraries above it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tarnel_window_test {

// Window tests share one X server, its pointer and its keyboard focus: without a window manager
// every window opens at the same place, and a window opened during another test's input takes that
// test's events. They run one at a time, under an exclusive lock on a file named after the display
// (/tmp/tarnel-window-tests<DISPLAY with ':', '/' and '.' as '_'>.lock), which parallel test
// processes all take. The lock is held while the object lives.
class ServerLock {
 public:
  ServerLock() {
    const char* display = std::getenv("DISPLAY");
    std::string name = display != nullptr ? display : "";
    for (char& c : name) {
      if (c == ':' || c == '/' || c == '.') c = '_';
    }
    fd_ = open(("/tmp/tarnel-window-tests" + name + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~ServerLock() {
    if (fd_ >= 0) close(fd_);
  }
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

 private:
  int fd_ = -1;
};

using Rgb = std::array<std::uint8_t, 3>;

// A window's contents: width x height pixels, row by row. Empty when it could not be read.
struct Screenshot {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Rgb> pixels;

  [[nodiscard]] Rgb at(std::uint32_t x, std::uint32_t y) const { return pixels.at(std::size_t{y} * width + x); }
};

namespace detail {

inline std::string command_output(const std::string& command) {
  std::string output;
  FILE* const pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 65536> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  pclose(pipe);
  return output;
}

inline std::uint32_t big_endian(const std::string& data, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 3]));
}

}  // namespace detail

// The window's contents through xwd (32-bit TrueColor pixels in the server's byte order); the
// window is given by its X id in any form xwd takes.
inline Screenshot screenshot(const std::string& window) {
  const std::string data = detail::command_output("xwd -silent -id " + window);
  Screenshot shot;
  if (data.size() < 100) return shot;
  using detail::big_endian;
  const std::uint32_t header_size = big_endian(data, 0);
  const std::uint32_t byte_order = big_endian(data, 7 * 4);
  const std::uint32_t bits_per_pixel = big_endian(data, 11 * 4);
  const std::uint32_t bytes_per_line = big_endian(data, 12 * 4);
  const std::uint32_t red_mask = big_endian(data, 14 * 4);
  const std::uint32_t green_mask = big_endian(data, 15 * 4);
  const std::uint32_t blue_mask = big_endian(data, 16 * 4);
  const std::uint32_t colours = big_endian(data, 19 * 4);
  shot.width = big_endian(data, 4 * 4);
  shot.height = big_endian(data, 5 * 4);
  if (bits_per_pixel != 32 || red_mask == 0 || green_mask == 0 || blue_mask == 0) return shot;
  const std::size_t start = header_size + std::size_t{colours} * 12;
  if (data.size() < start + static_cast<std::size_t>(bytes_per_line) * shot.height) return shot;
  const auto channel = [](std::uint32_t pixel, std::uint32_t mask) {
    return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
  };
  shot.pixels.reserve(std::size_t{shot.width} * shot.height);
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      const std::size_t at = start + std::size_t{y} * bytes_per_line + std::size_t{x} * 4;
      std::uint32_t pixel = 0;
      for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i]));
        pixel |= byte_order == 0 ? byte << (8 * i) : byte << (8 * (3 - i));
      }
      shot.pixels.push_back({channel(pixel, red_mask), channel(pixel, green_mask), channel(pixel, blue_mask)});
    }
  }
  return shot;
}

// Waits until the window's pixel at (x, y) has the colour, for up to two seconds; answers the last
// colour seen.
inline Rgb wait_for_pixel(const std::string& window, std::uint32_t x, std::uint32_t y, Rgb wanted) {
  Rgb seen{};
  for (int attempt = 0; attempt < 40; ++attempt) {
    const Screenshot shot = screenshot(window);
    if (x < shot.width && y < shot.height) seen = shot.at(x, y);
    if (seen == wanted) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

}  // namespace tarnel_window_test
