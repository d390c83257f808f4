#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pontrel/guest_frame.h"
#include "pontrel/kessmir_backend/gl_state.h"
#include "pontrel/kessmir_backend/prepared_game.h"
#include "pontrel/viewport.h"
#include "tarnel/event.h"

namespace pontrel::kessmir_backend {

struct Shared;

// Whether a guest instance ever reads the export of that name (the guest ABI's functions, its
// memory and stack pointer, the callbacks); the others are left out of the compiled module.
[[nodiscard]] bool host_reads_export(std::string_view name);

// The guest's optional exported callbacks, in the order they are looked up.
enum class Callback : std::uint8_t {
  MouseMotion,
  MouseButtonDown,
  MouseButtonUp,
  MouseWheel,
  KeyDown,
  KeyUp,
  KeyPress,
  Resize,
  TextInput,
  ClipboardPaste,
  ImeEnabled,
  ImePreedit,
};
inline constexpr std::size_t callback_count = 12;

// An argument of a guest call.
struct GuestArg {
  enum class Kind : std::uint8_t { I32, F32 };
  Kind kind;
  std::int32_t i32 = 0;
  float f32 = 0.0f;

  static GuestArg i(std::int32_t v) { return GuestArg{Kind::I32, v, 0.0f}; }
  static GuestArg f(float v) { return GuestArg{Kind::F32, 0, v}; }
};

// One running guest: its engine context, instance, exports and host state. Main thread only; every
// guest call runs against the guest's own GL state, and the host's comes back after it. A call
// (the start function and allocations included) that runs longer than the call limit is stopped
// and ends the guest: every later call fails at once with the same text.
class Game {
 public:
  [[nodiscard]] static std::expected<Game, std::string> load_prepared(PreparedGame prepared, Viewport viewport,
                                                                      std::chrono::nanoseconds call_limit);

  Game(Game&&) noexcept;
  Game& operator=(Game&&) noexcept;
  ~Game();

  [[nodiscard]] std::expected<GuestFrame, std::string> frame();
  // false: the guest has no mavik_resize.
  [[nodiscard]] std::expected<bool, std::string> resize(Viewport viewport);
  // true: delivered through mavik_text_input.
  [[nodiscard]] std::expected<bool, std::string> text_input(std::string_view text);
  [[nodiscard]] std::expected<bool, std::string> clipboard_paste(std::string_view text);
  [[nodiscard]] std::expected<bool, std::string> ime_event(tarnel::event::ImeEvent event);
  // Calls an optional callback with the arguments; false when the guest does not export it.
  [[nodiscard]] std::expected<bool, std::string> call_callback(Callback callback, std::initializer_list<GuestArg> args);
  void shutdown();

  struct GuestBytes {
    std::int32_t ptr;
    std::int32_t len;
  };
  [[nodiscard]] std::expected<GuestBytes, std::string> allocate_guest_bytes(std::string_view bytes);

  [[nodiscard]] std::uint64_t memory_size_bytes() const;
  [[nodiscard]] const Viewport& viewport() const { return viewport_; }
  [[nodiscard]] bool has_callback(Callback callback) const;
  // Once a call was stopped for running past the limit: the text its failure gave.
  [[nodiscard]] const std::optional<std::string>& stopped_responding() const;
  [[nodiscard]] const Shared& shared() const { return *shared_; }

  struct Instance;

 private:
  Game(std::unique_ptr<Instance> instance, std::shared_ptr<Shared> shared, Viewport viewport);

  std::unique_ptr<Instance> instance_;
  std::shared_ptr<Shared> shared_;
  Viewport viewport_;
};

}  // namespace pontrel::kessmir_backend
