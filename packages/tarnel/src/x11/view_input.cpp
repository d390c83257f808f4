// Mouse, keyboard and text input of the window's view, turned into root-handler calls.

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <utility>

#include "kestrin_common/utf8.h"
#include "tarnel/native_display.h"
#include "tarnel/text_input.h"
#include "tarnel/window.h"
#include "tarnel/x11/x11_display.h"

namespace tarnel::native::x11 {
namespace {

using event::ImeEvent;
using event::KeyCode;
using event::KeyMods;
using event::MouseButton;

// A classic wheel notch counts as 10, like a line of a mouse wheel on the platform the layer
// was written for.
constexpr float wheel_notch = 10.0f;

// X reports positions in pixels of the drawable with the origin at the top left already.
std::pair<float, float> transform_mouse_point(int x, int y) { return {static_cast<float>(x), static_cast<float>(y)}; }

KeyMods key_mods_of(const X11Display& display, unsigned int state) {
  return KeyMods{
      .shift = (state & ShiftMask) != 0,
      .ctrl = (state & ControlMask) != 0,
      .alt = (state & display.modifier_masks.alt) != 0,
      .logo = (state & display.modifier_masks.super) != 0,
  };
}

void note_input_time(X11Display& display, Time time) {
  if (display.clipboard == nullptr) return;
  display.clipboard->note_input_time(time);
}

// Emits an input-method event: collected while the input method interprets a key press, sent at
// once otherwise.
void emit(X11Display& display, ImeEvent event) {
  if (display.interpreting_key) {
    display.pending_ime_events.push_back(std::move(event));
    return;
  }
  with_handler(display, [&](event::EventHandler& handler) { handler.ime_event(std::move(event)); });
}

// Text the input method inserts. Text with control characters is dropped whole.
void insert_text(X11Display& display, const std::string& text) {
  if (!is_insertable_text(text)) return;
  if (!display.marked_text.empty()) {
    display.marked_text.clear();
    emit(display, ImeEvent{ImeEvent::Preedit{}});
  }
  if (display.interpreting_key) {
    display.ime_acted = true;
    display.text_committed = true;
  }
  emit(display, ImeEvent{ImeEvent::Commit{text}});
}

// The key gave no text to insert (an arrow, Return, ...): it is a command and reaches the handler
// as a key event too, unless the input method already committed text for it.
void do_command(X11Display& display) {
  if (display.interpreting_key && !display.text_committed) display.command_requested = true;
}

// The state of the modifier keys of one side pair, the other pairs as the event's state has them.
KeyMods key_mods_after_modifier_change(const X11Display& display, unsigned int state) {
  KeyMods mods = key_mods_of(display, state);
  const auto& keys = display.modifier_keys;
  const auto down = [&](ModifierKey key) { return keys[static_cast<std::size_t>(key)]; };
  mods.shift = down(ModifierKey::LeftShift) || down(ModifierKey::RightShift);
  mods.ctrl = down(ModifierKey::LeftControl) || down(ModifierKey::RightControl);
  mods.alt = down(ModifierKey::LeftAlt) || down(ModifierKey::RightAlt);
  mods.logo = down(ModifierKey::LeftSuper) || down(ModifierKey::RightSuper);
  return mods;
}

// A modifier key went down or up. Held modifier keys repeat on X11; only changes count.
void modifier_key_changed(X11Display& display, ModifierKey key, bool down, unsigned int state) {
  auto& slot = display.modifier_keys[static_cast<std::size_t>(key)];
  if (slot == down) return;
  slot = down;
  const KeyMods mods = key_mods_after_modifier_change(display, state);
  const KeyCode code = key_code_of(key);
  with_handler(display, [&](event::EventHandler& handler) {
    if (down) {
      handler.key_down_event(code, mods, false);
    } else {
      handler.key_up_event(code, mods);
    }
  });
}

// The menu's two items exist as their shortcuts: Super+Q quits, Super+Alt+I toggles the developer
// tools (when the configuration asks for that item). Shortcuts match the key and the exact
// modifiers, never the text (Ctrl+letter gives control characters).
bool menu_shortcut(X11Display& display, KeySym keysym, KeyMods mods) {
  if (keysym == XK_q && mods == KeyMods{.logo = true}) {
    window::order_quit();
    return true;
  }
  if (display.developer_tools_menu && keysym == XK_i && mods == KeyMods{.alt = true, .logo = true}) {
    toggle_developer_tools(display);
    return true;
  }
  return false;
}

bool in_drag_strip(const X11Display& display, const XButtonEvent& event) {
  if (display.fullscreen || !display.drag_strip) return false;
  const float scale = display.backing_scale;
  const float x = static_cast<float>(event.x) / scale;
  const float distance_from_top = static_cast<float>(event.y) / scale;
  const float width = static_cast<float>(display.pixel_width) / scale;
  const auto& strip = *display.drag_strip;
  return distance_from_top >= 0.0f && distance_from_top <= strip.height && x >= strip.left_inset &&
         x <= width - static_cast<float>(strip.right_inset);
}

// Hands the pointer to the window manager, which moves the window while the button is held.
void start_window_drag(X11Display& display, const XButtonEvent& event) {
  XUngrabPointer(display.display, CurrentTime);
  // Direction 8 moves; source 1: a normal application asks.
  display.connection.send_to_window_manager(display.window, display.connection.atoms().net_wm_moveresize,
                                            {event.x_root, event.y_root, 8, Button1, 1});
}

std::optional<MouseButton> button_of(unsigned int button) {
  switch (button) {
    case Button1: return MouseButton::Left;
    case Button3: return MouseButton::Right;
    case Button4:
    case Button5:
    case 6:
    case 7: return std::nullopt;  // the wheel
    default: return MouseButton::Middle;  // the middle button and every further one
  }
}

void send_chars(X11Display& display, std::string_view text, KeyMods mods, bool repeat) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = kestrin_common::decode_utf8_scalar(text.substr(at));
    at += decoded.length;
    with_handler(display, [&](event::EventHandler& handler) { handler.char_event(decoded.scalar, mods, repeat); });
  }
}

}  // namespace

void key_press(X11Display& display, XEvent& event) {
  XKeyEvent& key = event.xkey;
  note_input_time(display, key.time);
  // Read before the key is filtered: the compose rules set the key code of a key that ends a
  // sequence to 0 and hand the sequence's text back as a press of key code 0, which is no key.
  const unsigned int slot = key.keycode & 0xFF;
  const bool of_a_key = key.keycode != 0;
  const KeySym keysym = XLookupKeysym(&key, 0);
  const KeyMods mods = key_mods_of(display, key.state);
  if (menu_shortcut(display, keysym, mods)) {
    display.swallowed_keys.set(slot);
    return;
  }

  // 1. Start of the key press.
  const bool ime_on = display.ime_enabled;
  const bool marked_text_was_empty = display.marked_text.empty();
  display.ime_acted = false;
  display.command_requested = false;
  display.text_committed = false;
  display.interpreting_key = ime_on;

  // 2. The input method sees the key first while it is on, the compose rules while it is off. A
  // key the input method takes is part of a composition (it may hand it back later as a key of
  // its own, or commit text). A key the compose rules take is still a key press; only its text
  // waits for the end of the sequence.
  const bool taken = display.input_method->filter(event);
  if (taken && ime_on) display.ime_acted = true;
  std::string text;
  if (!taken) {
    text = display.input_method->lookup(key);
    if (const auto modifier = modifier_key_from_keysym(keysym)) {
      display.interpreting_key = false;
      modifier_key_changed(display, *modifier, true, key.state);
      return;
    }
    if (ime_on) {
      if (is_insertable_text(text)) {
        insert_text(display, text);
      } else {
        do_command(display);
      }
    }
  }

  // 3. The input method is done with the key.
  display.interpreting_key = false;
  std::vector<ImeEvent> collected = std::exchange(display.pending_ime_events, {});
  const KeyCode code = key_code_from_keysym(static_cast<std::uint32_t>(keysym));
  bool repeat = false;
  if (of_a_key && !(taken && ime_on)) {
    repeat = display.pressed_keys.test(slot);
    display.pressed_keys.set(slot);
  }

  // 4. Inside a composition the key is the input method's, unless it asked for a command.
  const bool composition =
      ime_on && display.ime_acted && (taken || !marked_text_was_empty || !display.marked_text.empty());
  if (code != KeyCode::Unknown && (!composition || display.command_requested)) {
    with_handler(display, [&](event::EventHandler& handler) { handler.key_down_event(code, mods, repeat); });
  }

  // 5. The text: through the input method's events while it is on, as characters otherwise.
  if (ime_on) {
    for (ImeEvent& collected_event : collected) {
      with_handler(display, [&](event::EventHandler& handler) { handler.ime_event(std::move(collected_event)); });
    }
  } else {
    send_chars(display, text, mods, repeat);
  }
}

void key_release(X11Display& display, XKeyEvent& key) {
  note_input_time(display, key.time);
  const unsigned int slot = key.keycode & 0xFF;
  if (display.swallowed_keys.test(slot)) {
    display.swallowed_keys.reset(slot);
    return;
  }
  const KeySym keysym = XLookupKeysym(&key, 0);
  if (const auto modifier = modifier_key_from_keysym(keysym)) {
    modifier_key_changed(display, *modifier, false, key.state);
    return;
  }
  display.pressed_keys.reset(slot);
  const KeyCode code = key_code_from_keysym(static_cast<std::uint32_t>(keysym));
  if (code == KeyCode::Unknown) return;
  const KeyMods mods = key_mods_of(display, key.state);
  with_handler(display, [&](event::EventHandler& handler) { handler.key_up_event(code, mods); });
}

void button_press(X11Display& display, const XButtonEvent& event) {
  note_input_time(display, event.time);
  if (event.button >= Button4 && event.button <= 7) {
    // Up and left scroll positive.
    const float dx = event.button == 6 ? wheel_notch : event.button == 7 ? -wheel_notch : 0.0f;
    const float dy = event.button == Button4 ? wheel_notch : event.button == Button5 ? -wheel_notch : 0.0f;
    with_handler(display, [&](event::EventHandler& handler) { handler.mouse_wheel_event(dx, dy); });
    return;
  }
  const MouseButton button = *button_of(event.button);
  if (button == MouseButton::Left && in_drag_strip(display, event)) {
    start_window_drag(display, event);
    return;
  }
  const auto [x, y] = transform_mouse_point(event.x, event.y);
  with_handler(display, [&](event::EventHandler& handler) { handler.mouse_button_down_event(button, x, y); });
}

void button_release(X11Display& display, const XButtonEvent& event) {
  note_input_time(display, event.time);
  const auto button = button_of(event.button);
  if (!button) return;
  const auto [x, y] = transform_mouse_point(event.x, event.y);
  with_handler(display, [&](event::EventHandler& handler) { handler.mouse_button_up_event(*button, x, y); });
}

void pointer_motion(X11Display& display, const XMotionEvent& event) {
  if (!display.cursor_grabbed) {
    const auto [x, y] = transform_mouse_point(event.x, event.y);
    with_handler(display, [&](event::EventHandler& handler) { handler.mouse_motion_event(x, y); });
    return;
  }
  // The grabbed pointer is kept in the middle of the window: each move away from it is a delta,
  // and the pointer goes back (that warp's own motion event has no delta).
  const int centre_x = display.pixel_width / 2;
  const int centre_y = display.pixel_height / 2;
  const int dx = event.x - centre_x;
  const int dy = event.y - centre_y;
  if (dx == 0 && dy == 0) return;
  with_handler(display, [&](event::EventHandler& handler) {
    handler.raw_mouse_motion(static_cast<float>(dx), static_cast<float>(dy));
  });
  XWarpPointer(display.display, None, display.window, 0, 0, 0, 0, centre_x, centre_y);
}

void pointer_leave(X11Display& display, const XCrossingEvent& event) {
  // Only the pointer going elsewhere on the screen counts. Not a move into a child window, which is
  // still ours; not the crossings a grab makes, nor while the cursor is grabbed; not while a button
  // is held: the press keeps the pointer the window's (X grabs it for the window), so the drag's
  // motion and its release still come here, wherever the pointer is.
  constexpr unsigned int any_button = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
  if (event.mode != NotifyNormal || event.detail == NotifyInferior || (event.state & any_button) != 0 ||
      display.cursor_grabbed) {
    return;
  }
  with_handler(display, [](event::EventHandler& handler) { handler.mouse_leave_event(); });
}

void set_marked_text(X11Display& display, std::string text, std::uint64_t location, std::uint64_t length) {
  auto cursor = marked_text_cursor(text, location, length);
  display.marked_text = text;
  if (display.interpreting_key) display.ime_acted = true;
  emit(display, ImeEvent{ImeEvent::Preedit{std::move(text), cursor}});
}

void toggle_developer_tools(X11Display& display) {
  const KeyMods mods{.alt = true, .logo = true};
  with_handler(display, [&](event::EventHandler& handler) {
    handler.key_down_event(KeyCode::I, mods, false);
    handler.key_up_event(KeyCode::I, mods);
  });
  display.update_requested = true;
}

}  // namespace tarnel::native::x11
