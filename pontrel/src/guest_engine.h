#pragma once

// The WebAssembly engine behind `PreparedGame` and `Game`, as one small interface. Its code (over
// V8, which alone takes longer to link at start than the browser takes to draw its first page)
// is either linked into the program (`pontrel_kessmir`) or built as a library of its own that the
// program loads from its own folder when the first guest or the engine's warm-up needs it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pontrel/guest_frame.h"
#include "pontrel/kessmir_backend/compile_split.h"
#include "pontrel/viewport.h"
#include "tarnel/event.h"

namespace pontrel {

// A compiled guest module; made and taken back by the same engine.
class CompiledGuest {
 public:
  virtual ~CompiledGuest() = default;
  [[nodiscard]] virtual const kessmir_backend::CompileSplit& split() const = 0;
};

// A running guest, on the main thread. Pointer and key input go to the guest's matching export
// when it has one; a trap there is dropped.
class GuestInstance {
 public:
  virtual ~GuestInstance() = default;
  [[nodiscard]] virtual std::expected<GuestFrame, std::string> frame() = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> resize(Viewport viewport) = 0;
  virtual void mouse_motion(float x, float y) = 0;
  virtual void mouse_down(std::int32_t button, float x, float y) = 0;
  virtual void mouse_up(std::int32_t button, float x, float y) = 0;
  virtual void mouse_wheel(float dx, float dy) = 0;
  virtual void key_down(std::int32_t key_code, std::int32_t modifiers, std::int32_t repeat) = 0;
  virtual void key_up(std::int32_t key_code, std::int32_t modifiers) = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> text_input(std::string_view text) = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> clipboard_paste(std::string_view text) = 0;
  [[nodiscard]] virtual std::expected<bool, std::string> ime_event(tarnel::event::ImeEvent event) = 0;
  [[nodiscard]] virtual std::uint64_t memory_size_bytes() const = 0;
  [[nodiscard]] virtual const Viewport& viewport() const = 0;
  // Once a call ran past the call limit and was stopped, which ends the guest: that call's failure text.
  [[nodiscard]] virtual const std::optional<std::string>& stopped_responding() const = 0;
  virtual void shutdown() = 0;
};

class GuestEngine {
 public:
  // Any thread.
  [[nodiscard]] virtual std::expected<std::unique_ptr<CompiledGuest>, std::string> compile(
      std::span<const std::uint8_t> bytes) = 0;
  // The same, rearranging the caller's copy of the bytes instead of copying them.
  [[nodiscard]] virtual std::expected<std::unique_ptr<CompiledGuest>, std::string> compile_in_place(
      std::span<std::uint8_t> bytes) = 0;
  // On the thread that runs the guests; the guest's init has run when an instance comes back. Each
  // of its calls may run for `call_limit`.
  [[nodiscard]] virtual std::expected<std::unique_ptr<GuestInstance>, std::string> instantiate(
      std::unique_ptr<CompiledGuest> compiled, Viewport viewport, std::chrono::nanoseconds call_limit) = 0;
  // The warm-up ahead of the first guest: the engine (any thread), then the guests' isolate (the
  // guests' thread). Each runs once.
  virtual void start() = 0;
  virtual void prepare_guest_thread() = 0;
  [[nodiscard]] virtual bool guest_thread_is_prepared() const = 0;
  // Compiles and runs a built-in module whose `run` export must return 42.
  [[nodiscard]] virtual std::expected<void, std::string> smoke_test() = 0;

 protected:
  ~GuestEngine() = default;
};

// Changes whenever the interface above changes: a library built for another one is refused.
inline constexpr std::uint32_t guest_engine_interface_version = 2;

// The file the engine's library is built as, in the program's folder.
inline constexpr std::string_view guest_engine_library_name = "libpontrel_kessmir.so";

// The engine: the one linked into the program, or else its library from the program's folder,
// loaded by the first call. Any thread; a caller that comes while another loads it waits for that
// load. A library that is missing or does not fit is an error, the same for every later call.
[[nodiscard]] std::expected<GuestEngine*, std::string> guest_engine();

// The engine if it is ready, without loading it.
[[nodiscard]] GuestEngine* loaded_guest_engine();

}  // namespace pontrel

// The entry point of the engine's library: its engine when it was built for `interface_version`,
// null otherwise.
extern "C" pontrel::GuestEngine* pontrel_kessmir_guest_engine(std::uint32_t interface_version);
