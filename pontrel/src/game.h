#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pontrel/call_limit.h"
#include "pontrel/frame_metrics.h"
#include "pontrel/guest_engine.h"
#include "pontrel/guest_frame.h"
#include "pontrel/kessmir_backend/compile_split.h"
#include "pontrel/runtime_kind.h"
#include "pontrel/viewport.h"
#include "tarnel/event.h"

// The guest runtime as the application shell sees it: compile a guest's module (on any thread),
// instantiate it for a viewport, drive its frames and input, shut it down. Every guest call runs on
// the main thread, which owns the GL context. The engine underneath is `guest_engine()`: a call
// made before it is loaded waits for it, and one that finds it unusable fails with its error.
namespace pontrel {

class Game;

// A compiled guest module; may be moved to another thread and instantiated there.
class PreparedGame {
 public:
  // Writes "[pontrel] selected kessmir runtime", then compiles. Loads the engine first if need be.
  [[nodiscard]] static std::expected<PreparedGame, std::string> compile(std::span<const std::uint8_t> bytes);
  // The same, rearranging the bytes (the caller's own copy of the module, of no use afterwards)
  // instead of copying them: a large module's fresh copy costs a page fault for every 4 KiB.
  [[nodiscard]] static std::expected<PreparedGame, std::string> compile_in_place(std::span<std::uint8_t> bytes);

  // Consumes the prepared game, also when instantiation fails. The guest's mavik_init has run when
  // a Game comes back. Each guest call, mavik_init's included, may run for `call_limit`: one that
  // runs longer is stopped and ends the guest (see `Game::stopped_responding`).
  [[nodiscard]] static std::expected<Game, std::string> instantiate_with_viewport(
      PreparedGame prepared, Viewport viewport, std::chrono::milliseconds call_limit = default_call_limit);

  // Where the compilation's time went.
  [[nodiscard]] const kessmir_backend::CompileSplit& compile_split() const { return compiled_->split(); }

 private:
  PreparedGame(GuestEngine& engine, std::unique_ptr<CompiledGuest> compiled)
      : engine_(&engine), compiled_(std::move(compiled)) {}
  static std::expected<PreparedGame, std::string> compiled_by(
      GuestEngine& engine, std::expected<std::unique_ptr<CompiledGuest>, std::string> compiled);
  GuestEngine* engine_;
  std::unique_ptr<CompiledGuest> compiled_;
};

// A running guest. Usable after a trapped frame or callback; `shutdown` deletes the guest's GL
// objects (dropping it does not). A call that ran past the call limit was stopped and ended the
// guest: from then on every call fails (or, for pointer and key input, does nothing) without
// running guest code, and `stopped_responding` gives the stopped call's failure text.
class Game {
 public:
  [[nodiscard]] std::expected<GuestFrame, std::string> frame();
  // false: the guest has no resize export.
  [[nodiscard]] std::expected<bool, std::string> resize(Viewport viewport);

  // Pointer and key input go to the guest's matching export when it has one; a trap there is
  // dropped. Buttons are the window layer's values, keys GLFW key codes and modifier bits.
  void mouse_motion(float x, float y);
  void mouse_down(std::int32_t button, float x, float y);
  void mouse_up(std::int32_t button, float x, float y);
  void mouse_wheel(float dx, float dy);
  void key_down(std::int32_t key_code, std::int32_t modifiers, std::int32_t repeat);
  void key_up(std::int32_t key_code, std::int32_t modifiers);

  [[nodiscard]] std::expected<bool, std::string> text_input(std::string_view text);
  [[nodiscard]] std::expected<bool, std::string> clipboard_paste(std::string_view text);
  [[nodiscard]] std::expected<bool, std::string> ime_event(tarnel::event::ImeEvent event);

  [[nodiscard]] std::uint64_t memory_size_bytes() const;
  [[nodiscard]] const Viewport& viewport() const;
  [[nodiscard]] RuntimeKind runtime_kind() const { return RuntimeKind::Kessmir; }
  [[nodiscard]] const std::optional<std::string>& stopped_responding() const;
  void shutdown();

 private:
  friend class PreparedGame;
  Game(std::optional<FrameMetrics> metrics, std::unique_ptr<GuestInstance> instance)
      : metrics_(std::move(metrics)), instance_(std::move(instance)) {}

  std::optional<FrameMetrics> metrics_;
  std::unique_ptr<GuestInstance> instance_;
};

// Starts the engine ahead of the first guest: loads it, then V8, its compile isolate and the
// compiled-module cache (any thread), then the isolate the guests run in (only on the thread that
// runs them, after the first; nothing when the engine is not loaded yet). Each runs once; a
// failure is left for the first guest to report.
void start_engine();
void prepare_guest_thread();
// Whether the guests' isolate was made ahead of the first guest (`prepare_guest_thread` finished).
[[nodiscard]] bool guest_thread_is_prepared();

// Compiles and runs the built-in module whose `run` export must return 42.
[[nodiscard]] std::expected<void, std::string> kessmir_runtime_smoke_test();

}  // namespace pontrel
