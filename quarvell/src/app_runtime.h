#pragma once

// Hosts at most one guest below the product's band: loads guest files on a compile thread,
// instantiates the compiled module on the main thread for the area below the band, runs its frame
// every frame and draws its texture letterboxed, follows window size changes, and reports progress
// through the load-state callback. Without a guest frame to show it draws a framed placeholder
// with a status line. Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "orvale/material.h"
#include "orvale/texture.h"
#include "pontrel/game.h"
#include "quarvell/commands.h"
#include "quarvell/devtools/developer_hub.h"
#include "quarvell/devtools/shell_metrics.h"
#include "quarvell/guest_area.h"
#include "quarvell/product_surface.h"

namespace quarvell {

enum class ResizeSupport : std::uint8_t { Untried, Yes, No };

// The status texts the runtime shows; the initial one differs from the one after a stop.
inline constexpr std::string_view initial_status_text = "Choose an app version and press Run to launch it.";
inline constexpr std::string_view stopped_status_text = "Choose an application and press Run.";
inline constexpr std::string_view waiting_status_text = "Application loaded, waiting for its first rendered frame.";

class AppRuntime {
 public:
  // Stops the program when KESTRIN_WASM_ENGINE names no supported engine.
  [[nodiscard]] static AppRuntime new_with_content_top(devtools::DeveloperHub hub, float content_top);
  [[nodiscard]] static AppRuntime with_runtime_and_content_top(pontrel::RuntimeKind kind, devtools::DeveloperHub hub,
                                                               float content_top);

  AppRuntime(AppRuntime&&) = default;
  AppRuntime& operator=(AppRuntime&&) = delete;
  AppRuntime(const AppRuntime&) = delete;
  ~AppRuntime();

  void load_path(const std::filesystem::path& path, LoadStateCallback on_state);
  void stop();
  void prepare_frame();
  // The guest's frame and its picture: `run_frame`, then `draw_picture` over the whole area.
  void draw();
  // The guest's frame (or the decision to show the placeholder), without drawing anything.
  void run_frame();
  // What the guest area shows in this frame, as `run_frame` left it.
  struct Picture {
    GuestArea area;        // logical pixels
    bool texture = false;  // the guest's texture; otherwise the placeholder with the status text
    bool opaque = false;   // the texture reads as opaque everywhere: drawn without blending
  };
  [[nodiscard]] const Picture& picture() const { return picture_; }
  // Draws the picture through the game framework (batched until its next flush, but for a texture
  // shown pixel for pixel, drawn at once): the texture over the area, or the placeholder, then only
  // within `clip` (window pixels) when given.
  void draw_picture(std::optional<std::span<const PixelRect>> clip = std::nullopt);
  void finish_host_frame(std::chrono::steady_clock::duration frame);
  void unload_game();
  void set_input_capture(bool pointer_to_product, bool keyboard_to_product);

  // What the input forwarder reads and writes.
  [[nodiscard]] pontrel::Game* game() { return game_ ? &*game_ : nullptr; }
  [[nodiscard]] bool pointer_to_product() const { return pointer_to_product_; }
  [[nodiscard]] bool keyboard_to_product() const { return keyboard_to_product_; }
  // Indexed by the guest's button code (0 left, 1 right, 2 middle).
  [[nodiscard]] std::array<bool, 3>& held_guest_buttons() { return held_guest_buttons_; }
  [[nodiscard]] std::unordered_set<std::int32_t>& held_guest_keys() { return held_guest_keys_; }
  // A logical window position in guest pixels.
  [[nodiscard]] GuestPoint map_logical_to_guest(float x, float y) const;

  [[nodiscard]] bool has_pending_load() const { return pending_load_.has_value(); }
  [[nodiscard]] const std::string& status_text() const { return status_text_; }
  [[nodiscard]] const std::string& guest_name() const { return guest_name_; }
  [[nodiscard]] devtools::ShellMetricsCollector& metrics() { return metrics_; }
  [[nodiscard]] const devtools::ShellMetricsCollector& metrics() const { return metrics_; }
  // The GL texture id the guest last returned, -1 for none.
  [[nodiscard]] std::int32_t last_texture_id() const { return last_texture_id_; }
  // This frame's guest call: its wall time and the main thread's CPU time in it; zeros when no
  // guest frame ran.
  struct GuestFrameTime {
    std::chrono::nanoseconds wall{0};
    std::chrono::nanoseconds cpu{0};
  };
  [[nodiscard]] GuestFrameTime guest_frame_time() const { return guest_frame_time_; }

  // Replaces the wake-up the compile thread calls when it ends (the window's schedule_update).
  void set_wake(WakeFunction wake) { wake_ = std::move(wake); }
  // How long one call into a guest may run before it is stopped and the guest ended; for the
  // guests instantiated from now on.
  void set_guest_call_limit(std::chrono::milliseconds limit) { guest_call_limit_ = limit; }

 private:
  AppRuntime(pontrel::RuntimeKind kind, devtools::DeveloperHub hub, float content_top);

  void notify(const GuestLoadState& state) const;
  void take_compile_result();
  void install_prepared(PendingLoad load, PreparedLoad prepared);
  void fail_start(const std::string& text);
  void follow_window_size();
  void end_failed_game(const std::string& text);
  void forget_game_metrics();
  [[nodiscard]] GuestArea current_area() const;
  void draw_placeholder(const GuestArea& area) const;

  pontrel::RuntimeKind engine_kind_;
  devtools::ShellMetricsCollector metrics_;
  std::optional<PendingLoad> pending_load_;
  std::string guest_name_;
  std::string status_text_{initial_status_text};
  std::optional<pontrel::Game> game_;
  std::optional<orvale::texture::Texture2D> guest_texture_;
  Picture picture_;
  std::optional<orvale::material::Material> opaque_material_;  // the texture drawn without blending
  devtools::DeveloperHub hub_;
  std::unordered_set<std::int32_t> held_guest_keys_;
  LoadStateCallback on_state_;
  std::int32_t last_texture_id_ = -1;
  SurfaceSize guest_surface_size_{1, 1};
  float content_top_;
  std::array<bool, 3> held_guest_buttons_{};
  bool pointer_to_product_ = false;
  bool keyboard_to_product_ = false;
  ResizeSupport resize_support_ = ResizeSupport::Untried;
  WakeFunction wake_;
  GuestFrameTime guest_frame_time_;
  std::chrono::milliseconds guest_call_limit_ = pontrel::default_call_limit;
};

// Whether every texel of a GL texture reads as opaque: a two-dimensional texture with an image
// whose format has no alpha, or whose alpha reads as one (its swizzle). The GL context must be
// current; leaves no texture bound, so the back end's cache must be reset after it.
[[nodiscard]] bool texture_reads_opaque(std::uint32_t gl_texture);

// The file name of a path, decoded leniently; empty when it has none.
[[nodiscard]] std::string display_file_name(const std::filesystem::path& path);

}  // namespace quarvell
