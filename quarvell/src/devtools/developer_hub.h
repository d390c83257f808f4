#pragma once

// The one shared object through which the shell's metrics, the developer-tools UI, the input
// forwarder and the soak monitor meet: the developer-tools mode, the latest metrics snapshot, the
// callback that renders the developer tools again, and a few flags.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quarvell::devtools {

// The developer-tools mode as the hub stores it; any other stored value counts as closed.
enum class DeveloperToolsMode : std::uint8_t { Closed = 0, Hud = 1, Panel = 2 };

[[nodiscard]] DeveloperToolsMode mode_from_byte(std::uint8_t value);

// The figures the metrics collector last published. A numeric field of zero was not measured yet.
struct DeveloperMetricsSnapshot {
  std::string guest_name;
  std::string runtime_name;
  double process_cpu_percent = 0;  // 100 = one logical core fully busy
  std::uint64_t process_memory_bytes = 0;
  bool process_metrics_available = false;
  double host_frame_p95_ms = 0;
  double shell_overhead_p95_ms = 0;
  double guest_frame_p95_ms = 0;
  std::uint64_t guest_memory_bytes = 0;
  double compile_ms = 0;
  double instantiate_ms = 0;
  std::uint32_t display_fps = 0;
  std::uint32_t guest_cpu_throughput_fps = 0;
  bool app_running = false;

  friend bool operator==(const DeveloperMetricsSnapshot&, const DeveloperMetricsSnapshot&) = default;
};

// The part of the snapshot handed to readers outside the UI (the soak monitor).
struct DeveloperDiagnostics {
  std::string guest_name;
  std::string runtime_name;
  std::uint64_t guest_memory_bytes = 0;
  double process_cpu_percent = 0;
  std::uint64_t process_memory_bytes = 0;
  std::uint32_t display_fps = 0;
  std::uint32_t guest_cpu_throughput_fps = 0;
  bool app_running = false;
  bool process_metrics_available = false;
};

using Invalidator = std::shared_ptr<const std::function<void()>>;

struct DeveloperHubInner {
  explicit DeveloperHubInner(std::uint8_t initial_mode, bool launcher) : mode(initial_mode), launcher(launcher) {}

  std::mutex invalidator_lock;
  Invalidator invalidator;
  std::mutex snapshot_lock;
  DeveloperMetricsSnapshot snapshot;
  std::atomic<std::uint8_t> mode;
  std::atomic<bool> app_running{false};
  // Bit 1: the I of Command+Option+I went down as a toggle and is not released; bit 2: F12.
  std::atomic<std::uint8_t> toggle_keys_held{0};
  std::atomic<bool> reset_requested{false};
  // The closed developer tools show a launcher button while no guest runs.
  const bool launcher;
};

// A cloneable handle; clones share one inner state, released with the last handle.
class DeveloperHub {
 public:
  // Without the launcher: what the shell's main loop creates.
  [[nodiscard]] static DeveloperHub new_for_product();
  // The mode comes from KESTRIN_SHELL_DEVTOOLS.
  [[nodiscard]] static DeveloperHub with_launcher(bool launcher);

  // Keeps only this callback (an earlier one is released).
  void register_invalidator(Invalidator callback) const;
  // Calls the stored callback outside the lock, so that it may call into the hub.
  void invalidate() const;
  void open_panel() const;
  // A change of the flag updates the snapshot (a stop zeroes the guest and frame figures) and
  // invalidates; setting the flag it already has does nothing.
  void set_app_running(bool running) const;
  [[nodiscard]] DeveloperMetricsSnapshot snapshot() const;
  [[nodiscard]] DeveloperDiagnostics diagnostics() const;
  // Replaces the snapshot whole, then invalidates (the metrics collector's publishing step).
  void publish(DeveloperMetricsSnapshot snapshot) const;

  [[nodiscard]] DeveloperToolsMode mode() const;
  // Stores the mode and invalidates.
  void set_mode(DeveloperToolsMode mode) const;

  // The flags, for direct loads and stores.
  [[nodiscard]] DeveloperHubInner& inner() const { return *inner_; }

  [[nodiscard]] bool same_hub(const DeveloperHub& other) const { return inner_ == other.inner_; }

 private:
  explicit DeveloperHub(std::shared_ptr<DeveloperHubInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<DeveloperHubInner> inner_;
};

// KESTRIN_SHELL_DEVTOOLS's value as a mode: "hud" or "panel" in any letter case, exactly;
// anything else (absent, not UTF-8, blanks around it) is closed.
[[nodiscard]] DeveloperToolsMode mode_from_environment(std::optional<std::string_view> value);

}  // namespace quarvell::devtools
