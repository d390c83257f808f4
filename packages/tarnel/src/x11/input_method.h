#pragma once

// The X input method (XIM) of the window: composition (pre-edit) text reported through
// callbacks, committed text through `lookup`. Opens the input method named by XMODIFIERS and, when
// that one is missing, the built-in one ("@im=none"), which still gives correct UTF-8 text and
// compose sequences. While the input method is switched off, keys still go through the built-in
// one: dead keys and the Compose key belong to the keyboard, as on every X desktop, and compose by
// the locale's rules without any composition text.

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tarnel::native::x11 {

class InputMethod {
 public:
  // The composition text changed: UTF-8 text and the selected range in UTF-16 units (an absent
  // location when there is no caret). An empty text ends the composition.
  using MarkedTextChanged = std::function<void(std::string text, std::uint64_t location, std::uint64_t length)>;

  InputMethod(Display* display, Window window, MarkedTextChanged marked_text_changed);
  InputMethod(const InputMethod&) = delete;
  InputMethod& operator=(const InputMethod&) = delete;
  ~InputMethod();

  // Events the input method needs to see besides key presses.
  [[nodiscard]] long filter_event_mask() const;
  // Hands an event to the input method, or to the compose rules while it is off; true when it
  // consumed the event. A key that ends a compose sequence comes back as a new press of key code 0
  // that carries the composed text.
  bool filter(XEvent& event);
  // The text of a key press (UTF-8; empty when the key gives none). Call once per key press: a
  // commit of the input method is handed out only once.
  [[nodiscard]] std::string lookup(XKeyEvent& event);
  // Keys go to the input method while it is switched on, to the compose rules while it is off,
  // and to neither while the window does not have the keyboard.
  void set_focus(bool window_focused, bool input_method_on);
  // Drops the current composition and any compose sequence begun.
  void discard_composition();
  // Where the candidate window goes: below this point (pixels, from the top left of the window).
  void set_spot(int x, int y);

  struct State;

 private:
  void create_input_context();

  Display* display_;
  Window window_;
  std::unique_ptr<State> state_;
};

}  // namespace tarnel::native::x11
