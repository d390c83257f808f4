/*
 * Turns load and stop requests into queued commands for the shell's frame loop, with a readable
 * error text when the queue's receiver is gone.
 */
#include "quarvell/commands.h"

namespace quarvell {

std::expected<void, std::string> HostController::send(UiCommand command) const {
  if (!commands_.send(std::move(command))) {
    return std::unexpected("shell host is unavailable: " + std::string(closed_channel_text));
  }
  // Runs after queuing, so the woken loop finds the command.
  if (wake_) wake_();
  return {};
}

std::expected<void, std::string> HostController::send_load(std::string path, LoadStateCallback on_state) const {
  return send(UiCommand{UiCommand::Run{std::move(path), std::move(on_state)}});
}

std::expected<void, std::string> HostController::stop() const { return send(UiCommand{UiCommand::Stop{}}); }

}  // namespace quarvell
