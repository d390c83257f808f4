#pragma once

// Mouse cursors: each `CursorIcon` as an Xcursor theme cursor, falling back to the core cursor
// font; loaded on first use and kept for the process.

#include <X11/Xlib.h>

#include <array>
#include <optional>

#include "tarnel/cursor_icon.h"

namespace tarnel::native::x11 {

class CursorCache {
 public:
  explicit CursorCache(Display* display) : display_(display) {}
  CursorCache(const CursorCache&) = delete;
  CursorCache& operator=(const CursorCache&) = delete;
  ~CursorCache();

  // The cursor of an icon; one that cannot be loaded stops the program.
  [[nodiscard]] Cursor get(CursorIcon icon);
  // A cursor without visible pixels, for a hidden mouse cursor.
  [[nodiscard]] Cursor invisible();

 private:
  Display* display_;
  std::array<std::optional<Cursor>, 12> cursors_{};
  Cursor invisible_ = None;
};

}  // namespace tarnel::native::x11
