#pragma once

// The X input method (XIM) of the window: composition (pre-edit) text reported through
// callbacks, committed text through `lookup`. Opens the input method named by XMODIFIERS and, when
// that one is missing, the built-in one ("@im=none"), which still gives correct UTF-8 text and
// compose sequences.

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
  // Hands an event to the input method; true when it consumed the event.
  bool filter(XEvent& event);
  // The text of a key press (UTF-8; empty when the key gives none). Call once per key press: a
  // commit of the input method is handed out only once.
  [[nodiscard]] std::string lookup(XKeyEvent& event);
  // Composition happens only while focused.
  void set_focus(bool focused);
  // Drops the current composition.
  void discard_composition();
  // Where the candidate window goes: below this point (pixels, from the top left of the window).
  void set_spot(int x, int y);

  struct State;

 private:
  void create_context();

  Display* display_;
  Window window_;
  std::unique_ptr<State> state_;
};

}  // namespace tarnel::native::x11
