// The counter application in a real window under Xvfb: clicks through xdotool change its signals,
// the document renders again and the window's pixels change; a message sent from a sarvo worker
// thread updates the view at the next frame.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The application with its standard input and output as pipes; its output read line by line.
class App {
 public:
  App() {
    int to_child[2];
    int from_child[2];
    EXPECT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(from_child, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    char* argv[] = {const_cast<char*>(ZEMBRA_COUNTER_WINDOW), nullptr};
    EXPECT_EQ(posix_spawn(&pid_, ZEMBRA_COUNTER_WINDOW, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    reader_ = std::thread([this, fd = from_child[0]] {
      std::string pending;
      std::array<char, 1024> buffer{};
      for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          const std::lock_guard guard(lock_);
          lines_.push_back(pending.substr(0, end));
          changed_.notify_all();
        }
      }
      close(fd);
    });
  }
  ~App() {
    send("quit");
    int status = 0;
    for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    close(input_);
    reader_.join();
  }

  void send(const std::string& command) {
    const std::string line = command + "\n";
    (void)!write(input_, line.data(), line.size());
  }
  // The first line from now on that starts with `prefix`.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::seconds timeout = 10s) {
    std::unique_lock guard(lock_);
    std::optional<std::string> found;
    changed_.wait_for(guard, timeout, [&] {
      for (; scanned_ < lines_.size(); ++scanned_) {
        if (lines_[scanned_].starts_with(prefix)) {
          found = lines_[scanned_++];
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t scanned_ = 0;
};

int run(const std::string& command) { return std::system(command.c_str()); }

// The window's pixels as the X server holds them (xwd's dump without its header and colour map).
std::string window_pixels(const std::string& window) {
  FILE* pipe = popen(("xwd -silent -id " + window).c_str(), "r");
  if (pipe == nullptr) return {};
  std::string dump;
  std::array<char, 65536> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) dump.append(buffer.data(), n);
  pclose(pipe);
  auto card32 = [&](std::size_t field) {
    const auto* p = reinterpret_cast<const unsigned char*>(dump.data()) + field * 4;
    return std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
  };
  if (dump.size() < 100) return {};
  const std::size_t header = card32(0) + card32(19) * 12;  // header size, then ncolors entries of 12 bytes
  return header < dump.size() ? dump.substr(header) : std::string{};
}

// Waits until the window's pixels differ from `before` (a frame after the change is drawn).
bool pixels_change(const std::string& window, const std::string& before) {
  for (int i = 0; i < 50; ++i) {
    if (window_pixels(window) != before) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The application's window id once its first frame is drawn, with the initial state seen.
std::string start(App& app) {
  const auto ready = app.wait_for("ready ", 30s);
  EXPECT_TRUE(ready) << "the application did not draw its first frame";
  if (!ready) return {};
  EXPECT_TRUE(app.wait_for("state count=0 items=0 status=waiting"));
  return ready->substr(6);
}

// Window tests share one X server: without a window manager every window opens at the same place,
// and a window opened during another test's input takes that test's pointer events. They run one
// at a time, under the lock the other window tests take.
class ServerLock {
 public:
  ServerLock() {
    std::string name = std::getenv("DISPLAY");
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

TEST(CounterWindow, AMessageFromAWorkerThreadUpdatesTheViewAtTheNextFrame) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "window tests need an X server (DISPLAY)";
  const ServerLock lock;
  App app;
  const std::string window = start(app);
  ASSERT_FALSE(window.empty());
  std::string pixels = window_pixels(window);
  ASSERT_FALSE(pixels.empty());

  for (const std::string text : {"loading", "done"}) {
    app.send("send " + text);
    ASSERT_TRUE(app.wait_for("state count=0 items=0 status=" + text)) << text;
    EXPECT_TRUE(pixels_change(window, pixels)) << text;
    pixels = window_pixels(window);
  }
}

}  // namespace
