#pragma once

// Where a product (the browser chrome) and the shell meet: the commands the product sends to the
// shell's frame loop, the load states the shell reports back, and the product's handle to the
// shell. Inside the shell a load in flight is a PendingLoad and the compile thread's result a
// PreparedLoad.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "pontrel/game.h"
#include "brastel_dom/util/channel.h"
#include "quarvell/devtools/developer_hub.h"

namespace quarvell {

// The progress of one load, reported through the load-state callback of its Run command.
struct GuestLoadState {
  enum class Kind : std::uint8_t { Preparing, Instantiating, Running, Failed, Cancelled };
  Kind kind = Kind::Preparing;
  std::string failure;  // the bare failure text of Failed

  [[nodiscard]] static GuestLoadState preparing() { return {Kind::Preparing, {}}; }
  [[nodiscard]] static GuestLoadState instantiating() { return {Kind::Instantiating, {}}; }
  [[nodiscard]] static GuestLoadState running() { return {Kind::Running, {}}; }
  [[nodiscard]] static GuestLoadState failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  [[nodiscard]] static GuestLoadState cancelled() { return {Kind::Cancelled, {}}; }
  friend bool operator==(const GuestLoadState&, const GuestLoadState&) = default;
};

// Shared and thread-safe; called on the main thread from inside the frame loop, must not block.
using LoadStateCallback = std::shared_ptr<const std::function<void(GuestLoadState)>>;

struct UiCommand {
  // Replace whatever runs or loads with this guest file.
  struct Run {
    std::string path;
    LoadStateCallback on_state;
  };
  // Stop the guest and drop any pending load.
  struct Stop {};

  std::variant<Run, Stop> value;
};

using CommandSender = brastel_dom::util::Sender<UiCommand>;
using CommandReceiver = brastel_dom::util::Receiver<UiCommand>;

// The text of a send whose receiver is gone.
inline constexpr std::string_view closed_channel_text = "sending on a closed channel";
// Asks the window's event loop for a frame; any thread.
using WakeFunction = std::function<void()>;

// The product's handle to the shell; each copy is another sender. Sending wakes the event loop,
// so a command sent while the window sleeps is handled at once, not at the next input event.
class HostController {
 public:
  HostController(CommandSender commands, WakeFunction wake) : commands_(std::move(commands)), wake_(std::move(wake)) {}

  // Sends Run; fails with "shell host is unavailable: ..." when the shell is gone (the callback is
  // dropped uncalled).
  [[nodiscard]] std::expected<void, std::string> send_load(std::string path, LoadStateCallback on_state) const;
  [[nodiscard]] std::expected<void, std::string> stop() const;

 private:
  [[nodiscard]] std::expected<void, std::string> send(UiCommand command) const;
  CommandSender commands_;
  WakeFunction wake_;
};

// What the shell hands the product's surface builder.
struct ProductHostContext {
  CommandSender commands;
  devtools::DeveloperHub hub;
  WakeFunction wake;

  [[nodiscard]] HostController controller() const { return HostController(commands, wake); }
};

// The compile thread's successful result.
struct PreparedLoad {
  pontrel::PreparedGame prepared;
  std::chrono::nanoseconds compile_time{0};  // compilation only, reading excluded
};

// What the compile channel carries: the prepared guest or a failure text.
using CompileResult = std::expected<PreparedLoad, std::string>;

// The load in flight inside the application runtime. Its channel carries exactly one value.
struct PendingLoad {
  brastel_dom::util::Receiver<CompileResult> result;
  std::filesystem::path path;
};

}  // namespace quarvell
