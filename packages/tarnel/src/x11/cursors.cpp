/*
 * Maps an icon to an X cursor and keeps the handle in a slot of the cache. A miss tries the theme
 * names in order, then the core font glyph; a hit returns the stored handle without a new load.
 * The cache frees its handles through the display it was given, so it must be destroyed before
 * that display closes.
 */
#include "tarnel/x11/cursors.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>

#include <string>

#include "kestrin_common/fatal.h"

namespace tarnel::native::x11 {
namespace {

struct IconCursor {
  // Theme names, the CSS name first, then the older X11 name (or none).
  std::array<const char*, 2> theme_names;
  unsigned int font_shape;
};

// Only the pointer, crosshair, text, not-allowed and the two straight resizes differ from the
// arrow; the other icons show the arrow as well.
IconCursor shape_of(CursorIcon icon) {
  switch (icon) {
    case CursorIcon::Pointer: return {{"pointer", "hand2"}, XC_hand2};
    case CursorIcon::Crosshair: return {{"crosshair", nullptr}, XC_crosshair};
    case CursorIcon::Text: return {{"text", "xterm"}, XC_xterm};
    case CursorIcon::NotAllowed: return {{"not-allowed", "crossed_circle"}, XC_X_cursor};
    case CursorIcon::EWResize: return {{"ew-resize", "sb_h_double_arrow"}, XC_sb_h_double_arrow};
    case CursorIcon::NSResize: return {{"ns-resize", "sb_v_double_arrow"}, XC_sb_v_double_arrow};
    case CursorIcon::Default:
    case CursorIcon::Help:
    case CursorIcon::Wait:
    case CursorIcon::Move:
    case CursorIcon::NESWResize:
    case CursorIcon::NWSEResize: break;
  }
  return {{"default", "left_ptr"}, XC_left_ptr};
}

Cursor load(Display* display, CursorIcon icon) {
  const IconCursor shape = shape_of(icon);
  for (const char* name : shape.theme_names) {
    // Crosshair has no second name: its null entry is skipped and the font glyph comes next.
    if (name == nullptr) continue;
    if (const Cursor cursor = XcursorLibraryLoadCursor(display, name); cursor != None) return cursor;
  }
  const Cursor cursor = XCreateFontCursor(display, shape.font_shape);
  if (cursor == None) {
    kestrin_common::fatal("cannot load the mouse cursor " + std::to_string(static_cast<int>(icon)));
  }
  return cursor;
}

}  // namespace

CursorCache::~CursorCache() {
  for (const auto& cursor : cursors_) {
    if (cursor) XFreeCursor(display_, *cursor);
  }
  if (invisible_ != None) XFreeCursor(display_, invisible_);
}

Cursor CursorCache::get(CursorIcon icon) {
  // The icon's value is the index and is not checked, so it must stay below the array's 12 slots.
  auto& slot = cursors_[static_cast<std::size_t>(icon)];
  if (!slot) slot = load(display_, icon);
  return *slot;
}

Cursor CursorCache::invisible() {
  if (invisible_ == None) {
    const char empty = 0;
    // The one zero bit serves as both shape and mask; a clear mask bit draws nothing, so the black
    // never shows.
    const Pixmap bitmap = XCreateBitmapFromData(display_, DefaultRootWindow(display_), &empty, 1, 1);
    XColor black{};
    invisible_ = XCreatePixmapCursor(display_, bitmap, bitmap, &black, &black, 0, 0);
    // The cursor does not depend on the bitmap once created.
    XFreePixmap(display_, bitmap);
  }
  return invisible_;
}

}  // namespace tarnel::native::x11
