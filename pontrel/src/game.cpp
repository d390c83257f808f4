/*
 * Carries a guest from module bytes to a running game: an engine compiles the bytes into a
 * prepared game, instantiation turns that into a game, and the game hands frames and input to its
 * instance. Errors travel back as strings in the expected results. Frame timing exists only if
 * metrics were enabled at instantiation. The free functions at the end act on the engine itself,
 * apart from any one game.
 */
#include "pontrel/game.h"

#include <algorithm>
#include <cstdio>

#include "pontrel/environment.h"

namespace pontrel {

namespace {

// The engine for a compilation, after the line that names it.
std::expected<GuestEngine*, std::string> engine_for_compiling() {
  std::fprintf(stderr, "[pontrel] selected %s runtime\n", display(RuntimeKind::Kessmir).data());
  return guest_engine();
}

}  // namespace

// The shared end of both compile functions. It keeps the engine beside what it compiled, so that
// instantiation goes back to the same engine.
std::expected<PreparedGame, std::string> PreparedGame::compiled_by(
    GuestEngine& engine, std::expected<std::unique_ptr<CompiledGuest>, std::string> compiled) {
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return PreparedGame(engine, std::move(*compiled));
}

std::expected<PreparedGame, std::string> PreparedGame::compile(std::span<const std::uint8_t> bytes) {
  const auto engine = engine_for_compiling();
  if (!engine) return std::unexpected(engine.error());
  return compiled_by(**engine, (*engine)->compile(bytes));
}

std::expected<PreparedGame, std::string> PreparedGame::compile_in_place(std::span<std::uint8_t> bytes) {
  const auto engine = engine_for_compiling();
  if (!engine) return std::unexpected(engine.error());
  return compiled_by(**engine, (*engine)->compile_in_place(bytes));
}

// Takes the prepared game by value and moves its compiled guest out, so one preparation yields at
// most one game, even when instantiation fails. A zero or negative call limit is raised to 1 ms.
std::expected<Game, std::string> PreparedGame::instantiate_with_viewport(PreparedGame prepared, Viewport viewport,
                                                                       std::chrono::milliseconds call_limit) {
  auto instance = prepared.engine_->instantiate(std::move(prepared.compiled_), viewport.clamped(),
                                                std::max(call_limit, std::chrono::milliseconds(1)));
  if (!instance) return std::unexpected(std::move(instance.error()));
  std::optional<FrameMetrics> metrics;
  // The first window begins after instantiation, so the time spent there does not lower the first
  // reported rate.
  if (metrics_enabled()) metrics.emplace(FrameMetrics::Clock::now());
  return Game(std::move(metrics), std::move(*instance));
}

std::expected<GuestFrame, std::string> Game::frame() {
  const auto start = FrameMetrics::Clock::now();
  auto outcome = instance_->frame();
  if (metrics_) {
    // One reading serves as both the frame's end and the window's clock. It is taken before the
    // line is printed, so printing is not counted in this frame's time. A frame that returned an
    // error is counted too.
    const auto end = FrameMetrics::Clock::now();
    if (const auto line = metrics_->add(end - start, end, display(runtime_kind()))) {
      std::fprintf(stderr, "%s\n", line->c_str());
    }
  }
  return outcome;
}

std::expected<bool, std::string> Game::resize(Viewport viewport) { return instance_->resize(viewport); }
void Game::mouse_motion(float x, float y) { instance_->mouse_motion(x, y); }
void Game::mouse_down(std::int32_t button, float x, float y) { instance_->mouse_down(button, x, y); }
void Game::mouse_up(std::int32_t button, float x, float y) { instance_->mouse_up(button, x, y); }
void Game::mouse_wheel(float dx, float dy) { instance_->mouse_wheel(dx, dy); }
void Game::key_down(std::int32_t key_code, std::int32_t modifiers, std::int32_t repeat) {
  instance_->key_down(key_code, modifiers, repeat);
}
void Game::key_up(std::int32_t key_code, std::int32_t modifiers) { instance_->key_up(key_code, modifiers); }
std::expected<bool, std::string> Game::text_input(std::string_view text) { return instance_->text_input(text); }
std::expected<bool, std::string> Game::clipboard_paste(std::string_view text) {
  return instance_->clipboard_paste(text);
}
std::expected<bool, std::string> Game::ime_event(tarnel::event::ImeEvent event) {
  return instance_->ime_event(std::move(event));
}
std::uint64_t Game::memory_size_bytes() const { return instance_->memory_size_bytes(); }
const Viewport& Game::viewport() const { return instance_->viewport(); }
const std::optional<std::string>& Game::stopped_responding() const { return instance_->stopped_responding(); }
void Game::shutdown() { instance_->shutdown(); }

void start_engine() {
  // An error is dropped here; compiling asks for the engine again and returns the error it gets
  // then.
  if (const auto engine = guest_engine()) (*engine)->start();
}

void prepare_guest_thread() {
  // Asks for the loaded engine rather than guest_engine(), and does nothing when there is none.
  if (GuestEngine* const engine = loaded_guest_engine()) engine->prepare_guest_thread();
}

bool guest_thread_is_prepared() {
  const GuestEngine* const engine = loaded_guest_engine();
  return engine != nullptr && engine->guest_thread_is_prepared();
}

std::expected<void, std::string> kessmir_runtime_smoke_test() {
  const auto engine = guest_engine();
  if (!engine) return std::unexpected(engine.error());
  return (*engine)->smoke_test();
}

}  // namespace pontrel
