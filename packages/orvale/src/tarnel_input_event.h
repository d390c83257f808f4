#pragma once

// One window input event as an input subscriber queue keeps it.

#include <cstdint>
#include <variant>

#include "tarnel/event.h"

namespace orvale {

struct TarnelInputEvent {
  struct MouseMotion {
    float x, y;
  };
  struct MouseWheel {
    float x, y;
  };
  struct MouseButtonDown {
    float x, y;
    tarnel::event::MouseButton button;
  };
  struct MouseButtonUp {
    float x, y;
    tarnel::event::MouseButton button;
  };
  struct Char {
    char32_t character;
    tarnel::event::KeyMods modifiers;
    bool repeat;
  };
  struct KeyDown {
    tarnel::event::KeyCode key_code;
    tarnel::event::KeyMods modifiers;
    bool repeat;
  };
  struct KeyUp {
    tarnel::event::KeyCode key_code;
    tarnel::event::KeyMods modifiers;
  };
  struct Ime {
    tarnel::event::ImeEvent event;
  };
  struct WindowMinimized {};
  struct WindowRestored {};
  struct Touch {
    tarnel::event::TouchPhase phase;
    std::uint64_t id;
    float x, y;
  };
  // The pointer left the window.
  struct MouseLeave {};

  std::variant<MouseMotion, MouseWheel, MouseButtonDown, MouseButtonUp, Char, KeyDown, KeyUp, Ime, WindowMinimized,
               WindowRestored, Touch, MouseLeave>
      value;

  // Calls the handler operation that matches the event with its stored values (a touch calls
  // nothing).
  void repeat(tarnel::event::EventHandler& handler) const;
};

}  // namespace orvale
