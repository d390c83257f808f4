#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

// The chrome's side of the shell's host controller: how an installed artifact is handed to the shell
// to run, how the running guest is stopped, and the load states the shell reports back. The product
// surface wires it to the shell's own controller; tests give it a recording double.
namespace kestrin_browser::ui {

// The progress of one guest load as the shell reports it.
struct GuestLoadState {
  enum class Kind { Preparing, Instantiating, Running, Failed, Cancelled };
  Kind kind = Kind::Preparing;
  std::string failure;  // the shell's bare failure text, for Failed

  [[nodiscard]] static GuestLoadState failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  bool operator==(const GuestLoadState&) const = default;
};

// Shared and thread-safe: the shell calls it on its main thread, several times a frame at most.
using LoadStateCallback = std::shared_ptr<const std::function<void(GuestLoadState)>>;

// Both operations send a command to the shell's frame loop and never block; they fail with the
// shell's text when the frame loop is gone. `wake` is the window layer's redraw request, callable
// from any thread, so that progress from a worker redraws an idle window.
struct HostLink {
  std::function<std::expected<void, std::string>(std::string path, LoadStateCallback on_state)> send_load;
  std::function<std::expected<void, std::string>()> stop;
  std::function<void()> wake;
};

}  // namespace kestrin_browser::ui
