#pragma once

// Starts the guest engine once the shell's first frame is drawn, off the frame path, so that the
// first Run does not wait for V8 and the guests' isolate: V8 starts on a thread of its own, and in
// the frame after it is up the main thread makes the isolate the guests run in. A Run that comes
// first simply starts the engine itself; the engine is made once, whoever asks first.

#include <atomic>
#include <memory>
#include <thread>

namespace quarvell {

class EngineWarmUp {
 public:
  EngineWarmUp() = default;
  EngineWarmUp(const EngineWarmUp&) = delete;
  EngineWarmUp& operator=(const EngineWarmUp&) = delete;
  // Waits for the engine's thread: the process must not end while V8 is being set up on it.
  ~EngineWarmUp();

  // At the end of every frame, on the main thread.
  void after_frame();

 private:
  enum class Stage { NotStarted, Starting, Done };
  Stage stage_ = Stage::NotStarted;
  std::atomic<bool> engine_started_{false};
  std::thread thread_;
};

}  // namespace quarvell
