/*
 * Maps cursor kinds to their CSS keywords and back through one table indexed by the enum value,
 * and gives clipboard errors a fixed text.
 */
#include "brastel_traits/shell.h"

#include <array>

namespace brastel_traits::shell {
namespace {

// Position is the only link to CursorKind, so entries must keep the enumerators' order; a shorter
// list would still compile and leave empty keywords at its end.
constexpr std::array<std::string_view, cursor_kind_count> cursor_keywords = {
    "default",     "context-menu", "help",      "pointer",     "progress",    "wait",      "cell",
    "crosshair",   "text",         "vertical-text", "alias",   "copy",        "move",      "no-drop",
    "not-allowed", "grab",         "grabbing",  "e-resize",    "n-resize",    "ne-resize", "nw-resize",
    "s-resize",    "se-resize",    "sw-resize", "w-resize",    "ew-resize",   "ns-resize", "nesw-resize",
    "nwse-resize", "col-resize",   "row-resize", "all-scroll", "zoom-in",     "zoom-out",  "dnd-ask",
    "all-resize",
};

}  // namespace

std::string_view cursor_kind_keyword(CursorKind kind) noexcept {
  return cursor_keywords[static_cast<std::size_t>(kind)];
}

// Exact, case-sensitive match; an unknown keyword gives nullopt.
std::optional<CursorKind> cursor_kind_from_keyword(std::string_view keyword) noexcept {
  for (std::size_t i = 0; i < cursor_keywords.size(); ++i) {
    if (cursor_keywords[i] == keyword) return static_cast<CursorKind>(i);
  }
  return std::nullopt;
}

std::string_view clipboard_error_text(ClipboardError) noexcept { return "The clipboard is not available"; }

}  // namespace brastel_traits::shell
