#include "quarvell/engine_warm_up.h"

#include <system_error>

#include "pontrel/game.h"
#include "tarnel/window.h"

namespace quarvell {

EngineWarmUp::~EngineWarmUp() {
  if (thread_.joinable()) thread_.join();
}

void EngineWarmUp::after_frame() {
  switch (stage_) {
    case Stage::NotStarted:
      stage_ = Stage::Starting;
      try {
        thread_ = std::thread([this] {
          pontrel::start_engine();
          engine_started_.store(true, std::memory_order_release);
          // A frame, so that the main thread takes its part while the window would sleep.
          tarnel::window::schedule_update();
        });
      } catch (const std::system_error&) {
        stage_ = Stage::Done;  // the first guest starts the engine itself
      }
      return;
    case Stage::Starting:
      if (!engine_started_.load(std::memory_order_acquire)) return;
      thread_.join();
      pontrel::prepare_guest_thread();
      stage_ = Stage::Done;
      return;
    case Stage::Done: return;
  }
}

}  // namespace quarvell
