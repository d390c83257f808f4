/*
 * Keeps the developer-tools mode, the latest metrics and the redraw callback in one state shared
 * by all copies of the hub. The mode and flags are atomics, while the snapshot and the callback
 * have a mutex each, and no method here holds both. Methods that change the mode or snapshot call
 * invalidate last, with no lock held, so the callback can read the new state through the hub
 * without deadlock.
 */
#include "quarvell/devtools/developer_hub.h"

#include <cstdlib>
#include <utility>

#include "kestrin_common/ascii.h"
#include "kestrin_common/utf8.h"

namespace quarvell::devtools {

DeveloperToolsMode mode_from_byte(std::uint8_t value) {
  switch (value) {
    case 1: return DeveloperToolsMode::Hud;
    case 2: return DeveloperToolsMode::Panel;
    default: return DeveloperToolsMode::Closed;
  }
}

DeveloperToolsMode mode_from_environment(std::optional<std::string_view> value) {
  if (!value || !kestrin_common::is_valid_utf8(*value)) return DeveloperToolsMode::Closed;
  if (kestrin_common::equals_ignore_ascii_case(*value, "hud")) return DeveloperToolsMode::Hud;
  if (kestrin_common::equals_ignore_ascii_case(*value, "panel")) return DeveloperToolsMode::Panel;
  return DeveloperToolsMode::Closed;
}

DeveloperHub DeveloperHub::new_for_product() { return with_launcher(false); }

DeveloperHub DeveloperHub::with_launcher(bool launcher) {
  const char* const value = std::getenv("KESTRIN_SHELL_DEVTOOLS");
  // A missing variable must become nullopt first, as a string_view cannot be built from a null
  // pointer.
  const auto mode = mode_from_environment(value ? std::optional<std::string_view>(value) : std::nullopt);
  return DeveloperHub(std::make_shared<DeveloperHubInner>(static_cast<std::uint8_t>(mode), launcher));
}

void DeveloperHub::register_invalidator(Invalidator callback) const {
  Invalidator released;  // released after the lock, in case its release calls into the hub
  {
    const std::lock_guard guard(inner_->invalidator_lock);
    released = std::exchange(inner_->invalidator, std::move(callback));
  }
}

void DeveloperHub::invalidate() const {
  Invalidator callback;
  {
    const std::lock_guard guard(inner_->invalidator_lock);
    // The copy shares ownership, so the function outlives its own call even if another thread
    // registers a replacement meanwhile.
    callback = inner_->invalidator;
  }
  // Tests the pointer, then the function inside it, since calling an empty std::function throws.
  if (callback && *callback) (*callback)();
}

void DeveloperHub::open_panel() const { set_mode(DeveloperToolsMode::Panel); }

DeveloperToolsMode DeveloperHub::mode() const {
  return mode_from_byte(inner_->mode.load(std::memory_order_relaxed));
}

void DeveloperHub::set_mode(DeveloperToolsMode mode) const {
  inner_->mode.store(static_cast<std::uint8_t>(mode), std::memory_order_relaxed);
  invalidate();
}

void DeveloperHub::set_app_running(bool running) const {
  // The exchange sets and compares in one step, so of two threads reporting the same change only
  // one goes on.
  if (inner_->app_running.exchange(running, std::memory_order_relaxed) == running) return;
  {
    const std::lock_guard guard(inner_->snapshot_lock);
    DeveloperMetricsSnapshot& s = inner_->snapshot;
    s.app_running = running;
    // The process figures stay, because the shell process outlives its guest.
    if (!running) {
      s.guest_name.clear();
      s.runtime_name.clear();
      s.host_frame_p95_ms = 0;
      s.shell_overhead_p95_ms = 0;
      s.guest_frame_p95_ms = 0;
      s.guest_memory_bytes = 0;
      s.compile_ms = 0;
      s.instantiate_ms = 0;
      s.display_fps = 0;
      s.guest_cpu_throughput_fps = 0;
    }
  }
  invalidate();
}

DeveloperMetricsSnapshot DeveloperHub::snapshot() const {
  const std::lock_guard guard(inner_->snapshot_lock);
  return inner_->snapshot;
}

DeveloperDiagnostics DeveloperHub::diagnostics() const {
  // Works from one copy, so the figures belong together; the initializers below follow the field
  // order of DeveloperDiagnostics.
  const DeveloperMetricsSnapshot s = snapshot();
  return DeveloperDiagnostics{s.guest_name,   s.runtime_name, s.guest_memory_bytes,       s.process_cpu_percent,
                              s.process_memory_bytes,       s.display_fps,  s.guest_cpu_throughput_fps, s.app_running,
                              s.process_metrics_available};
}

void DeveloperHub::publish(DeveloperMetricsSnapshot snapshot) const {
  {
    const std::lock_guard guard(inner_->snapshot_lock);
    // This also replaces the snapshot's app_running, so the publisher has to fill it in; the
    // atomic flag is untouched.
    inner_->snapshot = std::move(snapshot);
  }
  invalidate();
}

}  // namespace quarvell::devtools
