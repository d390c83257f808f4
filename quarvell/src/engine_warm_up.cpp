#include "quarvell/engine_warm_up.h"

#include <thread>

#include "pontrel/game.h"
#include "tarnel/window.h"

namespace quarvell {

void EngineWarmUp::after_frame() {
  switch (stage_) {
    case Stage::NotStarted:
      stage_ = Stage::Starting;
      std::thread([started = engine_started_] {
        pontrel::start_engine();
        started->store(true, std::memory_order_release);
        // A frame, so that the main thread takes its part while the window would sleep.
        tarnel::window::schedule_update();
      }).detach();
      return;
    case Stage::Starting:
      if (!engine_started_->load(std::memory_order_acquire)) return;
      pontrel::prepare_guest_thread();
      stage_ = Stage::Done;
      return;
    case Stage::Done: return;
  }
}

}  // namespace quarvell
