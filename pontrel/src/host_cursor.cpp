/*
 * Turns a CSS cursor keyword into calls on the window layer: visibility first, then the icon. A
 * constant table folds the many keywords onto fewer icons, and a linear scan that finds no row
 * means the default icon. Nothing is remembered between calls, so each one decides from its
 * keyword alone.
 */
#include "pontrel/host_cursor.h"

#include <algorithm>
#include <array>

#include "kestrin_common/white_space.h"
#include "tarnel/cursor_icon.h"
#include "tarnel/window.h"

namespace pontrel {

namespace {

using tarnel::CursorIcon;

struct CursorKeyword {
  std::string_view keyword;
  CursorIcon icon;
};

// The count must match the rows: a larger one would add rows with an empty keyword, which the
// empty text would then match instead of falling through to the default icon.
constexpr std::array<CursorKeyword, 30> cursor_keywords = {{
    {"help", CursorIcon::Help},
    {"pointer", CursorIcon::Pointer},
    {"wait", CursorIcon::Wait},
    {"progress", CursorIcon::Wait},
    {"cell", CursorIcon::Crosshair},
    {"crosshair", CursorIcon::Crosshair},
    {"text", CursorIcon::Text},
    {"vertical-text", CursorIcon::Text},
    {"move", CursorIcon::Move},
    {"copy", CursorIcon::Move},
    {"grab", CursorIcon::Move},
    {"grabbing", CursorIcon::Move},
    {"alias", CursorIcon::Move},
    {"all-scroll", CursorIcon::Move},
    {"not-allowed", CursorIcon::NotAllowed},
    {"no-drop", CursorIcon::NotAllowed},
    {"ew-resize", CursorIcon::EWResize},
    {"e-resize", CursorIcon::EWResize},
    {"w-resize", CursorIcon::EWResize},
    {"col-resize", CursorIcon::EWResize},
    {"ns-resize", CursorIcon::NSResize},
    {"n-resize", CursorIcon::NSResize},
    {"s-resize", CursorIcon::NSResize},
    {"row-resize", CursorIcon::NSResize},
    {"nesw-resize", CursorIcon::NESWResize},
    {"ne-resize", CursorIcon::NESWResize},
    {"sw-resize", CursorIcon::NESWResize},
    {"nwse-resize", CursorIcon::NWSEResize},
    {"nw-resize", CursorIcon::NWSEResize},
    {"se-resize", CursorIcon::NWSEResize},
}};

}  // namespace

// Every other keyword ("default", "auto", the empty text, unknown names) shows the default icon.
void apply_host_cursor(std::string_view keyword) {
  const std::string_view trimmed = kestrin_common::trim_white_space(keyword);
  if (trimmed == "none") {
    tarnel::window::show_mouse(false);
    return;
  }
  const auto found = std::ranges::find(cursor_keywords, trimmed, &CursorKeyword::keyword);
  // An earlier "none" may have left the cursor hidden, so every other keyword shows it again, even
  // an unknown one.
  tarnel::window::show_mouse(true);
  tarnel::window::set_mouse_cursor(found == cursor_keywords.end() ? CursorIcon::Default : found->icon);
}

}  // namespace pontrel
