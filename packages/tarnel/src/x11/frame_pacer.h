#pragma once

// Frame pacing: a 16 ms timerfd stands in for the display refresh that a swap interval of 1 waits
// for, so a loop that redraws all the time keeps to about 60 frames per second (X servers without
// a display, such as Xvfb, never block a buffer swap).

namespace tarnel::native::x11 {

class FramePacer {
 public:
  FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;
  ~FramePacer();

  // Readable once a 16 ms tick has passed since the last `acknowledge`; for poll().
  [[nodiscard]] int fd() const { return timer_fd_; }
  void acknowledge();

 private:
  int timer_fd_;
};

}  // namespace tarnel::native::x11
