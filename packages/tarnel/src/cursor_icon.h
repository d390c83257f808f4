#pragma once

#include <cstdint>

namespace tarnel {

// The mouse cursor shapes a program can ask for (`tarnel::window::set_mouse_cursor`).
enum class CursorIcon : std::uint8_t {
  Default = 0,
  Help = 1,
  Pointer = 2,
  Wait = 3,
  Crosshair = 4,
  Text = 5,
  Move = 6,
  NotAllowed = 7,
  EWResize = 8,
  NSResize = 9,
  NESWResize = 10,
  NWSEResize = 11,
};

}  // namespace tarnel
