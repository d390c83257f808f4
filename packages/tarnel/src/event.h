#pragma once

// The contract between the window layer and the code above it: the root event handler and the
// values its events carry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarnel::event {

enum class MouseButton : std::uint8_t { Left = 0, Middle = 1, Right = 2, Unknown = 3 };

enum class TouchPhase : std::uint8_t { Started = 0, Moved = 1, Ended = 2, Cancelled = 3 };

// A key number: letters use their upper-case ASCII code, digit keys and printable punctuation
// keys the ASCII code of the unshifted character, all other keys X11 keysym numbers. Events with
// `Unknown` are not delivered as key events.
enum class KeyCode : std::uint16_t {
  Space = 32,
  Apostrophe = 39,
  Comma = 44,
  Minus = 45,
  Period = 46,
  Slash = 47,
  Key0 = 48, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
  Semicolon = 59,
  Equal = 61,
  A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  LeftBracket = 91,
  Backslash = 92,
  RightBracket = 93,
  GraveAccent = 96,
  Unknown = 512,
  PrintScreen = 64797,
  Backspace = 65288,
  Tab = 65289,
  Enter = 65293,
  Escape = 65307,
  Home = 65360,
  Left = 65361,
  Up = 65362,
  Right = 65363,
  Down = 65364,
  PageUp = 65365,
  PageDown = 65366,
  End = 65367,
  Insert = 65379,
  NumLock = 65407,
  KpEnter = 65421,
  KpMultiply = 65450,
  KpAdd = 65451,
  KpSubtract = 65453,
  KpDecimal = 65454,
  KpDivide = 65455,
  Kp0 = 65456, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
  KpEqual = 65469,
  F1 = 65470, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  LeftShift = 65505,
  RightShift = 65506,
  LeftControl = 65507,
  RightControl = 65508,
  CapsLock = 65509,
  LeftAlt = 65513,    // left Option
  RightAlt = 65514,   // right Option
  LeftSuper = 65515,  // left Command
  RightSuper = 65516, // right Command
  Delete = 65535,
};

// Modifier state of a key or character event. `alt` is the Option key, `logo` the Command key
// (Super on X11).
struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool logo = false;

  // The four flags as bytes 0 to 3 of a 32-bit word, in the order shift, ctrl, alt, logo.
  [[nodiscard]] constexpr std::uint32_t pack() const {
    return static_cast<std::uint32_t>(shift) | static_cast<std::uint32_t>(ctrl) << 8 |
           static_cast<std::uint32_t>(alt) << 16 | static_cast<std::uint32_t>(logo) << 24;
  }
  friend constexpr bool operator==(const KeyMods&, const KeyMods&) = default;
};

// Input-method traffic. Offsets are byte offsets into UTF-8 text.
struct ImeEvent {
  // Text input through the input method was switched on.
  struct Enabled {
    friend bool operator==(const Enabled&, const Enabled&) = default;
  };
  // It was switched off.
  struct Disabled {
    friend bool operator==(const Disabled&, const Disabled&) = default;
  };
  // The composition (marked) text changed; an empty text with no cursor ends the composition.
  struct Preedit {
    std::string text;
    std::optional<std::pair<std::size_t, std::size_t>> cursor;
    friend bool operator==(const Preedit&, const Preedit&) = default;
  };
  // Text to insert.
  struct Commit {
    std::string text;
    friend bool operator==(const Commit&, const Commit&) = default;
  };

  std::variant<Enabled, Disabled, Preedit, Commit> value;
  friend bool operator==(const ImeEvent&, const ImeEvent&) = default;
};

// The root handler of the window. Every operation runs on the main thread, from the event loop,
// and may call the functions of `tarnel::window`. Positions are physical pixels of the drawable
// with the origin at the top left. Operations other than `update` and `draw` default to nothing.
class EventHandler {
 public:
  EventHandler() = default;
  EventHandler(const EventHandler&) = delete;
  EventHandler& operator=(const EventHandler&) = delete;
  virtual ~EventHandler() = default;

  // Once per redraw, before `draw`.
  virtual void update() = 0;
  // Once per redraw, after `update`.
  virtual void draw() = 0;
  // A measurement found a new drawable size (physical pixels).
  virtual void resize_event(float /*width*/, float /*height*/) {}
  // The pointer moved or dragged and the cursor is not grabbed.
  virtual void mouse_motion_event(float /*x*/, float /*y*/) {}
  virtual void mouse_wheel_event(float /*dx*/, float /*dy*/) {}
  virtual void mouse_button_down_event(MouseButton /*button*/, float /*x*/, float /*y*/) {}
  virtual void mouse_button_up_event(MouseButton /*button*/, float /*x*/, float /*y*/) {}
  // Text of a key press while the input method is off.
  virtual void char_event(char32_t /*character*/, KeyMods /*mods*/, bool /*repeat*/) {}
  // Input-method changes and text while the input method is on.
  virtual void ime_event(ImeEvent /*event*/) {}
  virtual void key_down_event(KeyCode /*key*/, KeyMods /*mods*/, bool /*repeat*/) {}
  virtual void key_up_event(KeyCode /*key*/, KeyMods /*mods*/) {}
  // Never sent by this window layer.
  virtual void touch_event(TouchPhase /*phase*/, std::uint64_t /*id*/, float /*x*/, float /*y*/) {}
  // The pointer moved while the cursor is grabbed (unscaled deltas).
  virtual void raw_mouse_motion(float /*dx*/, float /*dy*/) {}
  // The window lost the keyboard focus.
  virtual void window_minimized_event() {}
  // The window got the keyboard focus.
  virtual void window_restored_event() {}
  // The user or the program asked the window to close; `tarnel::window::cancel_quit` inside this
  // call keeps it open.
  virtual void quit_requested_event() {}
  // Never sent by this window layer.
  virtual void files_dropped_event() {}
  // The pointer left the window for somewhere else on the screen, with no button held and the
  // cursor not grabbed: it is over nothing of the window until its next motion there. It carries no
  // position; the last one the handler received is the last the pointer had in the window.
  virtual void mouse_leave_event() {}
};

}  // namespace tarnel::event
