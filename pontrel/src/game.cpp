#include "pontrel/game.h"

#include "pontrel/kessmir_backend/warm_up.h"

#include <cstdio>

#include "pontrel/environment.h"

namespace pontrel {

namespace {

using kessmir_backend::Callback;
using kessmir_backend::GuestArg;

}  // namespace

std::expected<PreparedGame, std::string> PreparedGame::compile(std::span<const std::uint8_t> bytes) {
  std::fprintf(stderr, "[pontrel] selected %s runtime\n", display(RuntimeKind::Kessmir).data());
  auto backend = kessmir_backend::PreparedGame::compile(bytes);
  if (!backend) return std::unexpected(backend.error());
  return PreparedGame(std::move(*backend));
}

std::expected<PreparedGame, std::string> PreparedGame::compile_in_place(std::span<std::uint8_t> bytes) {
  std::fprintf(stderr, "[pontrel] selected %s runtime\n", display(RuntimeKind::Kessmir).data());
  auto backend = kessmir_backend::PreparedGame::compile_in_place(bytes);
  if (!backend) return std::unexpected(backend.error());
  return PreparedGame(std::move(*backend));
}

std::expected<Game, std::string> PreparedGame::instantiate_with_viewport(PreparedGame prepared, Viewport viewport) {
  auto backend = kessmir_backend::Game::load_prepared(std::move(prepared.backend_), viewport.clamped());
  if (!backend) return std::unexpected(backend.error());
  std::optional<FrameMetrics> metrics;
  if (metrics_enabled()) metrics.emplace(FrameMetrics::Clock::now());
  return Game(std::move(metrics), RuntimeGame(std::move(*backend)));
}

std::expected<GuestFrame, std::string> Game::frame() {
  const auto start = FrameMetrics::Clock::now();
  auto outcome = backend().frame();
  if (metrics_) {
    const auto end = FrameMetrics::Clock::now();
    if (const auto line = metrics_->add(end - start, end, display(runtime_kind()))) {
      std::fprintf(stderr, "%s\n", line->c_str());
    }
  }
  return outcome;
}

std::expected<bool, std::string> Game::resize(Viewport viewport) { return backend().resize(viewport); }

void Game::mouse_motion(float x, float y) {
  static_cast<void>(backend().call_callback(Callback::MouseMotion, {GuestArg::f(x), GuestArg::f(y)}));
}
void Game::mouse_down(std::int32_t button, float x, float y) {
  static_cast<void>(
      backend().call_callback(Callback::MouseButtonDown, {GuestArg::f(x), GuestArg::f(y), GuestArg::i(button)}));
}
void Game::mouse_up(std::int32_t button, float x, float y) {
  static_cast<void>(
      backend().call_callback(Callback::MouseButtonUp, {GuestArg::f(x), GuestArg::f(y), GuestArg::i(button)}));
}
void Game::mouse_wheel(float dx, float dy) {
  static_cast<void>(backend().call_callback(Callback::MouseWheel, {GuestArg::f(dx), GuestArg::f(dy)}));
}
void Game::key_down(std::int32_t key_code, std::int32_t modifiers, std::int32_t repeat) {
  static_cast<void>(backend().call_callback(Callback::KeyDown,
                                            {GuestArg::i(key_code), GuestArg::i(modifiers), GuestArg::i(repeat)}));
}
void Game::key_up(std::int32_t key_code, std::int32_t modifiers) {
  static_cast<void>(backend().call_callback(Callback::KeyUp, {GuestArg::i(key_code), GuestArg::i(modifiers)}));
}

std::expected<bool, std::string> Game::text_input(std::string_view text) { return backend().text_input(text); }
std::expected<bool, std::string> Game::clipboard_paste(std::string_view text) { return backend().clipboard_paste(text); }
std::expected<bool, std::string> Game::ime_event(tarnel::event::ImeEvent event) {
  return backend().ime_event(std::move(event));
}

std::uint64_t Game::memory_size_bytes() const { return backend().memory_size_bytes(); }
const Viewport& Game::viewport() const { return backend().viewport(); }
void Game::shutdown() { backend().shutdown(); }

void start_engine() { kessmir_backend::start_engine(); }
void prepare_guest_thread() { kessmir_backend::prepare_guest_thread(); }
bool guest_thread_is_prepared() { return kessmir_backend::guest_thread_is_prepared(); }

std::expected<void, std::string> kessmir_runtime_smoke_test() { return kessmir_backend::runtime_smoke_test(); }

}  // namespace pontrel
