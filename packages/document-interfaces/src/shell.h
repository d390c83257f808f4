#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brastel_traits/net.h"
#include "brastel_traits/node_id.h"

namespace brastel_traits::shell {

// The keywords of the CSS cursor property (CSS Basic User Interface), in this order.
enum class CursorKind : std::uint8_t {
  Default, ContextMenu, Help, Pointer, Progress, Wait, Cell, Crosshair, Text, VerticalText, Alias, Copy, Move,
  NoDrop, NotAllowed, Grab, Grabbing, EResize, NResize, NeResize, NwResize, SResize, SeResize, SwResize, WResize,
  EwResize, NsResize, NeswResize, NwseResize, ColResize, RowResize, AllScroll, ZoomIn, ZoomOut, DndAsk, AllResize,
};
inline constexpr std::size_t cursor_kind_count = 36;

// The CSS keyword of a cursor kind ("default", "context-menu", ...), and back.
[[nodiscard]] std::string_view cursor_kind_keyword(CursorKind kind) noexcept;
[[nodiscard]] std::optional<CursorKind> cursor_kind_from_keyword(std::string_view keyword) noexcept;

// The clipboard could not be read or written.
enum class ClipboardError : std::uint8_t { Unavailable };
[[nodiscard]] std::string_view clipboard_error_text(ClipboardError error) noexcept;

struct FileDialogFile {
  std::string path;
  net::SharedBytes contents;  // present when the host has read the file already
};

struct FileDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The window services a document needs. Called on the document's thread. Every operation has a
// do-nothing default, which the engine's fallback provider uses.
class ShellProvider {
 public:
  virtual ~ShellProvider() = default;
  virtual void request_redraw() {}
  virtual void set_cursor(CursorKind) {}
  virtual void set_window_title(std::string) {}
  virtual void set_ime_enabled(bool) {}
  virtual void set_ime_cursor_area(float, float, float, float) {}
  [[nodiscard]] virtual std::expected<std::string, ClipboardError> get_clipboard_text() {
    return std::unexpected(ClipboardError::Unavailable);
  }
  virtual std::expected<void, ClipboardError> set_clipboard_text(std::string) {
    return std::unexpected(ClipboardError::Unavailable);
  }
  // Empty when nothing was chosen or the dialog answers later through `poll_file_dialog`.
  virtual std::vector<FileDialogFile> open_file_dialog(NodeId, bool, std::optional<FileDialogFilter>) { return {}; }
  virtual std::optional<std::pair<NodeId, std::vector<FileDialogFile>>> poll_file_dialog() { return std::nullopt; }
};

// The engine's fallback: every operation as its default.
class DummyShellProvider final : public ShellProvider {};

}  // namespace brastel_traits::shell
