#pragma once

// What window tests on a real X server share: taking turns on the server, a program under test
// with its output read line by line, and reading a window's pixels back through xwd. Header-only,
// for the tests of tarnel and of the libraries above it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tarnel_window_test {

using namespace std::chrono_literals;

// Built with AddressSanitizer or ThreadSanitizer, programs start and draw several times slower (a
// window under ASan on a loaded machine took up to 22 s to be ready); every wait below is that many
// times longer there. A wait that is met ends as soon as it is, so the ordinary run is not slowed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int sanitizer_slowdown = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int sanitizer_slowdown = 4;
#else
inline constexpr int sanitizer_slowdown = 1;
#endif
#else
inline constexpr int sanitizer_slowdown = 1;
#endif

// A wait of `normal` length, longer under a sanitizer.
constexpr std::chrono::milliseconds patient(std::chrono::milliseconds normal) { return normal * sanitizer_slowdown; }

// Window tests share an X server, its pointer and its keyboard focus: without a window manager
// every window opens at the same place, and a window opened during another test's input takes that
// test's events. They run one at a time on a server, under an exclusive lock on a file named after
// its display (/tmp/tarnel-window-tests<display with ':', '/' and '.' as '_'>.lock), which parallel
// test processes all take. The lock is held while the object lives.
//
// scripts/test starts several servers and lists their displays in KESTRIN_TEST_DISPLAYS (":1 :2"):
// a test takes the first one that is free and sets DISPLAY to it, for itself and for the programs
// and tools it starts. Without the list it takes DISPLAY's. A process keeps the server it took
// first, so that a whole test program run as one process never reaches a server through a
// connection of an earlier test while it holds another server's lock.
class ServerLock {
 public:
  ServerLock() {
    std::string& kept = kept_display();
    const std::vector<std::string> displays = kept.empty() ? listed_displays() : std::vector<std::string>{kept};
    if (displays.empty()) return;
    if (displays.size() == 1) {
      fd_ = open_lock(displays.front());
      if (fd_ >= 0) flock(fd_, LOCK_EX);
      kept = displays.front();
    } else {
      // Every server is tried without waiting, then again after a moment, until one is free.
      for (;;) {
        for (const std::string& display : displays) {
          const int fd = open_lock(display);
          if (fd < 0) continue;
          if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            kept = display;
            break;
          }
          close(fd);
        }
        if (fd_ >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    setenv("DISPLAY", kept.c_str(), 1);
  }
  ~ServerLock() {
    if (fd_ >= 0) close(fd_);
  }
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

 private:
  static std::string& kept_display() {
    static std::string display;
    return display;
  }
  // KESTRIN_TEST_DISPLAYS's displays, split at spaces, or DISPLAY alone.
  static std::vector<std::string> listed_displays() {
    std::vector<std::string> displays;
    const char* const list = std::getenv("KESTRIN_TEST_DISPLAYS");
    std::string_view rest = list != nullptr ? list : "";
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      const std::string_view display = rest.substr(0, space);
      if (!display.empty()) displays.emplace_back(display);
      rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    if (displays.empty()) {
      const char* const display = std::getenv("DISPLAY");
      if (display != nullptr) displays.emplace_back(display);
    }
    return displays;
  }
  static int open_lock(std::string name) {
    for (char& c : name) {
      if (c == ':' || c == '/' || c == '.') c = '_';
    }
    return open(("/tmp/tarnel-window-tests" + name + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
  }

  int fd_ = -1;
};

// A program under test: its standard input is a pipe, its standard output and error go to one
// file, read back line by line. The file, unlike a pipe, never blocks the program when nobody reads,
// and a helper process that inherits the output cannot keep a reader waiting. Every wait is
// patient(). The program is killed at once if it still runs when the object ends; finish() gives
// it time to end by itself.
class ChildProcess {
 public:
  // `extra_environment` holds "NAME=value" entries; each replaces an inherited variable of that
  // name (a program given a name twice would read the first, the inherited one).
  explicit ChildProcess(const std::string& program, const std::vector<std::string>& arguments = {},
                        const std::vector<std::string>& extra_environment = {}) {
    char path[] = "/tmp/window-test-child-XXXXXX";
    output_fd_ = mkostemp(path, O_CLOEXEC);
    if (output_fd_ < 0) return;
    output_path_ = path;
    int to_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_path_.c_str(), O_WRONLY | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : args) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view inherited(*variable);
      const bool replaced = std::any_of(extra_environment.begin(), extra_environment.end(),
                                        [&](const std::string& extra) { return name_of(extra) == name_of(inherited); });
      if (!replaced) environment.emplace_back(inherited);
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    input_ = to_child[1];
  }
  ~ChildProcess() {
    (void)finish(0ms);
    if (output_fd_ >= 0) close(output_fd_);
    if (!output_path_.empty()) std::remove(output_path_.c_str());
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writes the line and its newline to the program's input; false when that failed.
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

  // The first output line after the last one found that starts with `prefix`; nothing once the
  // time is up or the program has ended without printing it.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + patient(timeout);
    for (;;) {
      const bool ended = !running();
      read_output();
      for (; scanned_ < lines_.size(); ++scanned_) {
        if (lines_[scanned_].starts_with(prefix)) return lines_[scanned_++];
      }
      if (ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
  }

  // Moves the scan position to the end of the lines printed so far and answers it.
  std::size_t mark() {
    read_output();
    scanned_ = lines_.size();
    return scanned_;
  }

  // The lines from `mark` on that start with one of the prefixes.
  std::vector<std::string> lines_since(std::size_t mark, const std::vector<std::string>& prefixes) const {
    read_output();
    std::vector<std::string> selected;
    for (std::size_t i = mark; i < lines_.size(); ++i) {
      for (const std::string& prefix : prefixes) {
        if (lines_[i].starts_with(prefix)) {
          selected.push_back(lines_[i]);
          break;
        }
      }
    }
    return selected;
  }

  // The lines from the scan position on that start with the prefix, without moving the position.
  std::vector<std::string> lines_from_here(const std::string& prefix) const { return lines_since(scanned_, {prefix}); }

  // Everything the program printed so far.
  std::string output() const {
    read_output();
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text + pending_;
  }

  // The exit status (128 + the signal for a killed program) once the program has ended, or nothing
  // when it still runs after the timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + patient(timeout);
    while (running()) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return status_;
  }

  // Closes the program's input and answers its exit status; a program still running after the
  // timeout is killed.
  int finish(std::chrono::milliseconds timeout = 10s) {
    if (input_ >= 0) close(input_);
    input_ = -1;
    if (!wait_exit(timeout) && running()) {
      kill(pid_, SIGKILL);
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) record(status);
    }
    return status_;
  }

 private:
  bool running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    record(status);
    return false;
  }
  void record(int status) {
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Reads what was appended to the output file since the last call and splits it into lines.
  void read_output() const {
    if (output_fd_ < 0) return;
    std::array<char, 65536> buffer;
    for (ssize_t n; (n = read(output_fd_, buffer.data(), buffer.size())) > 0;) {
      pending_.append(buffer.data(), static_cast<std::size_t>(n));
    }
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      lines_.push_back(pending_.substr(start, end - start));
    }
    pending_.erase(0, start);
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  int input_ = -1;
  int output_fd_ = -1;
  std::string output_path_;
  // What was read of the output so far: whole lines, and the start of the next one.
  mutable std::string pending_;
  mutable std::vector<std::string> lines_;
  std::size_t scanned_ = 0;
};

// An X server of the test's own (Xvfb), for a test that changes what a server keeps for all its
// clients (its keyboard layout), or that needs a window manager (openbox), which the shared
// servers have none of, to maximize and restore a window. Started when the object is made and
// stopped when it ends. While it lives DISPLAY names it, for this process and the programs and
// tools it starts; the earlier value comes back after. Such a test takes no ServerLock.
class OwnServer {
 public:
  struct Options {
    int width = 1920;
    int height = 1080;
    bool window_manager = false;
  };
  OwnServer() : OwnServer(Options{}) {}
  explicit OwnServer(Options options) {
    if (const char* const before = std::getenv("DISPLAY")) previous_display_ = before;
    server_.emplace("/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                              std::to_string(options.width) + "x" +
                                                                  std::to_string(options.height) + "x24",
                                                              "-nolisten", "tcp", "-noreset"});
    // Its display's number comes as a line of its own, among any warnings.
    std::optional<std::string> number;
    const auto is_number = [](const std::string& line) {
      return !line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    while ((number = server_->wait_for("", std::chrono::seconds(10))) && !is_number(*number)) {
    }
    if (!number) return;
    const std::string display = ":" + *number;
    if (options.window_manager) {
      manager_.emplace("/usr/bin/openbox", std::vector<std::string>{}, std::vector<std::string>{"DISPLAY=" + display});
      // The manager is up once it answers as one.
      const auto deadline = std::chrono::steady_clock::now() + patient(std::chrono::seconds(20));
      while (std::system(("DISPLAY=" + display + " wmctrl -m >/dev/null 2>&1").c_str()) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    display_ = display;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;
  ~OwnServer() {
    if (previous_display_) {
      setenv("DISPLAY", previous_display_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    manager_.reset();
    server_.reset();
  }

  // True once the server (and its window manager) takes clients.
  [[nodiscard]] bool started() const { return !display_.empty(); }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  std::optional<ChildProcess> server_;
  std::optional<ChildProcess> manager_;
  std::string display_;
  std::optional<std::string> previous_display_;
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

// Waits until the window's pixel at (x, y) has the colour, reading it every 50 ms for up to 20 s
// (patient()); answers the last colour seen. The wait ends as soon as the colour shows.
inline Rgb wait_for_pixel(const std::string& window, std::uint32_t x, std::uint32_t y, Rgb wanted) {
  Rgb seen{};
  const auto deadline = std::chrono::steady_clock::now() + patient(std::chrono::seconds(20));
  for (;;) {
    const Screenshot shot = screenshot(window);
    if (x < shot.width && y < shot.height) seen = shot.at(x, y);
    if (seen == wanted || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

}  // namespace tarnel_window_test
