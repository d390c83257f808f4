#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brastel_traits/shell.h"
#include "tarnel/cursor_icon.h"

namespace brastel_shell_tarnel {

// The window services a hosted document asks for, on the window layer: redraw requests (a flag the
// document view takes every frame), cursor shapes, IME, the clipboard and the open-file dialog.
class TarnelShellProvider final : public brastel_traits::shell::ShellProvider {
 public:
  explicit TarnelShellProvider(std::shared_ptr<std::atomic<bool>> redraw_flag) : redraw_flag_(std::move(redraw_flag)) {}

  // Any thread.
  void request_redraw() override;
  void set_cursor(brastel_traits::shell::CursorKind kind) override;
  // The window title never changes (the interface's default).
  void set_ime_enabled(bool enabled) override;
  void set_ime_cursor_area(float x, float y, float width, float height) override;
  [[nodiscard]] std::expected<std::string, brastel_traits::shell::ClipboardError> get_clipboard_text() override;
  std::expected<void, brastel_traits::shell::ClipboardError> set_clipboard_text(std::string text) override;
  // Blocks the main thread while the dialog is open; cancelled, or without a dialog program, the
  // choice is empty.
  std::vector<brastel_traits::shell::FileDialogFile> open_file_dialog(
      brastel_traits::NodeId node, bool multiple, std::optional<brastel_traits::shell::FileDialogFilter> filter) override;
  // The dialog answers at once, so nothing is ever pending.
  std::optional<std::pair<brastel_traits::NodeId, std::vector<brastel_traits::shell::FileDialogFile>>>
  poll_file_dialog() override {
    return std::nullopt;
  }

 private:
  std::shared_ptr<std::atomic<bool>> redraw_flag_;
};

// The window cursor for a document cursor kind: the nearest of the window's twelve shapes; kinds
// outside the table give the default arrow.
[[nodiscard]] tarnel::CursorIcon cursor_icon_for(brastel_traits::shell::CursorKind kind) noexcept;

// The native open-file dialog: Debian's `zenity --file-selection`, run with an argument list (no
// shell), its chosen paths read from its output, one per line. Empty when the user cancels or when
// zenity cannot be started.
[[nodiscard]] std::vector<std::string> run_file_dialog(bool multiple,
                                                       const std::optional<brastel_traits::shell::FileDialogFilter>& filter);
// The arguments after the program name.
[[nodiscard]] std::vector<std::string> file_dialog_arguments(
    bool multiple, const std::optional<brastel_traits::shell::FileDialogFilter>& filter);

}  // namespace brastel_shell_tarnel
