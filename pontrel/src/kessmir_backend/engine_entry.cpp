// The Kessmir engine behind the `GuestEngine` interface: for programs that link it in
// (`pontrel_linked_guest_engine`) and as the entry point of its own library.

#include "pontrel/guest_engine.h"
#include "pontrel/kessmir_backend/game.h"
#include "pontrel/kessmir_backend/prepared_game.h"
#include "pontrel/kessmir_backend/warm_up.h"

namespace pontrel::kessmir_backend {

namespace {

// Carries a PreparedGame from compile to instantiate behind the CompiledGuest interface.
// Instantiating moves the game out, so one compiled guest serves for one instance.
class KessmirCompiled final : public CompiledGuest {
 public:
  explicit KessmirCompiled(PreparedGame prepared) : prepared(std::move(prepared)) {}
  [[nodiscard]] const CompileSplit& split() const override { return prepared.split(); }
  // Public because KessmirEngine::instantiate moves it out directly.
  PreparedGame prepared;
};

// Adapts a loaded Game, which it owns, to the GuestInstance interface. Methods that return a
// result pass the game's own answer on; the mouse and key methods return void and go through
// call() instead.
class KessmirInstance final : public GuestInstance {
 public:
  explicit KessmirInstance(Game game) : game_(std::move(game)) {}

  std::expected<GuestFrame, std::string> frame() override { return game_.frame(); }
  std::expected<bool, std::string> resize(Viewport viewport) override { return game_.resize(viewport); }
  void mouse_motion(float x, float y) override { call(Callback::MouseMotion, {GuestArg::f(x), GuestArg::f(y)}); }
  void mouse_down(std::int32_t button, float x, float y) override {
    // The guest takes the position first and the button last, the reverse of this signature:
    // mouse_down(1, 10, 20) passes f(10), f(20), i(1).
    call(Callback::MouseButtonDown, {GuestArg::f(x), GuestArg::f(y), GuestArg::i(button)});
  }
  void mouse_up(std::int32_t button, float x, float y) override {
    call(Callback::MouseButtonUp, {GuestArg::f(x), GuestArg::f(y), GuestArg::i(button)});
  }
  void mouse_wheel(float dx, float dy) override { call(Callback::MouseWheel, {GuestArg::f(dx), GuestArg::f(dy)}); }
  void key_down(std::int32_t key_code, std::int32_t modifiers, std::int32_t repeat) override {
    call(Callback::KeyDown, {GuestArg::i(key_code), GuestArg::i(modifiers), GuestArg::i(repeat)});
  }
  void key_up(std::int32_t key_code, std::int32_t modifiers) override {
    call(Callback::KeyUp, {GuestArg::i(key_code), GuestArg::i(modifiers)});
  }
  std::expected<bool, std::string> text_input(std::string_view text) override { return game_.text_input(text); }
  std::expected<bool, std::string> clipboard_paste(std::string_view text) override {
    return game_.clipboard_paste(text);
  }
  std::expected<bool, std::string> ime_event(tarnel::event::ImeEvent event) override {
    return game_.ime_event(std::move(event));
  }
  [[nodiscard]] std::uint64_t memory_size_bytes() const override { return game_.memory_size_bytes(); }
  // The reference comes from game_, so it must not be kept longer than this instance.
  [[nodiscard]] const Viewport& viewport() const override { return game_.viewport(); }
  [[nodiscard]] const std::optional<std::string>& stopped_responding() const override {
    return game_.stopped_responding();
  }
  void shutdown() override { game_.shutdown(); }

 private:
  // A trap in an input callback is dropped: the guest stays usable.
  void call(Callback callback, std::initializer_list<GuestArg> args) {
    static_cast<void>(game_.call_callback(callback, args));
  }
  Game game_;
};

// Holds no data of its own: the V8 engine and its cache are process-wide and created on first use,
// so compile works without an earlier start().
class KessmirEngine final : public GuestEngine {
 public:
  std::expected<std::unique_ptr<CompiledGuest>, std::string> compile(std::span<const std::uint8_t> bytes) override {
    return wrapped(PreparedGame::compile(bytes));
  }
  // May rewrite the export section inside the caller's buffer, and the buffer stays changed even
  // when compilation fails. compile() trims a copy instead.
  std::expected<std::unique_ptr<CompiledGuest>, std::string> compile_in_place(std::span<std::uint8_t> bytes) override {
    return wrapped(PreparedGame::compile_in_place(bytes));
  }
  // `compiled` must be non-null and come from this engine, as the static_cast checks neither. It
  // is consumed even when loading fails, so another attempt needs a new compile.
  std::expected<std::unique_ptr<GuestInstance>, std::string> instantiate(std::unique_ptr<CompiledGuest> compiled,
                                                                         Viewport viewport,
                                                                         std::chrono::nanoseconds call_limit) override {
    // Every compiled guest this engine hands out is one of its own.
    auto game =
        Game::load_prepared(std::move(static_cast<KessmirCompiled&>(*compiled).prepared), viewport, call_limit);
    if (!game) return std::unexpected(std::move(game.error()));
    return std::make_unique<KessmirInstance>(std::move(*game));
  }
  void start() override { start_engine(); }
  // The namespace qualifier is needed: without it the call would find this member and recurse
  // forever.
  void prepare_guest_thread() override { kessmir_backend::prepare_guest_thread(); }
  [[nodiscard]] bool guest_thread_is_prepared() const override { return kessmir_backend::guest_thread_is_prepared(); }
  // Belongs on the guest thread: the test runs its module in the main isolate, which is bound to
  // the first thread that asks for it and is fatal on another.
  std::expected<void, std::string> smoke_test() override { return runtime_smoke_test(); }

 private:
  // Moves an error through unchanged, or puts the prepared game on the heap as the interface type.
  static std::expected<std::unique_ptr<CompiledGuest>, std::string> wrapped(
      std::expected<PreparedGame, std::string> prepared) {
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return std::make_unique<KessmirCompiled>(std::move(*prepared));
  }
};

// Built on the first call, which C++ makes thread-safe for a local static. Both entry points
// return its address, so callers must not delete it.
GuestEngine& engine() {
  static KessmirEngine instance;
  return instance;
}

}  // namespace

}  // namespace pontrel::kessmir_backend

extern "C" pontrel::GuestEngine* pontrel_linked_guest_engine() { return &pontrel::kessmir_backend::engine(); }

// The version is compared before the caller gets an object, since virtual calls through a
// differing GuestEngine layout would be undefined. A mismatch gives nullptr, which the caller has
// to check for.
extern "C" pontrel::GuestEngine* pontrel_kessmir_guest_engine(std::uint32_t interface_version) {
  if (interface_version != pontrel::guest_engine_interface_version) return nullptr;
  return &pontrel::kessmir_backend::engine();
}
