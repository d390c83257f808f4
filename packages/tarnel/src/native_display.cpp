#include "tarnel/native_display.h"

#include <atomic>

#include "kestrin_common/fatal.h"

namespace tarnel {
namespace {

// Filled at most once and never emptied, so the display state outlives `run`.
std::atomic<native::NativeDisplay*> NATIVE_DISPLAY{nullptr};
std::mutex slot_lock;

}  // namespace

void set_display(native::NativeDisplayData data) {
  const std::lock_guard guard(slot_lock);
  if (NATIVE_DISPLAY.load() != nullptr) kestrin_common::fatal("NATIVE_DISPLAY already set");
  // Never destroyed: worker threads may still call the window functions while the process ends.
  NATIVE_DISPLAY.store(std::make_unique<native::NativeDisplay>(std::move(data)).release());
}

native::NativeDisplay& native_display() {
  native::NativeDisplay* const display = NATIVE_DISPLAY.load();
  if (display == nullptr) kestrin_common::fatal("Backend has not initialized NATIVE_DISPLAY yet.");
  return *display;
}

}  // namespace tarnel
