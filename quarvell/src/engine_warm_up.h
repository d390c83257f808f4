#pragma once

// Starts the guest engine once the shell's first frame is drawn, off the frame path, so that the
// first Run does not wait for V8 and the guests' isolate: V8 starts on a thread of its own, and in
// the frame after it is up the main thread makes the isolate the guests run in.

#include <atomic>
#include <memory>

namespace quarvell {

class EngineWarmUp {
 public:
  // At the end of every frame, on the main thread.
  void after_frame();

 private:
  enum class Stage { NotStarted, Starting, Done };
  Stage stage_ = Stage::NotStarted;
  std::shared_ptr<std::atomic<bool>> engine_started_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quarvell
