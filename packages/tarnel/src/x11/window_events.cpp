// The window's own notifications: size, exposure, focus, visibility, full screen and the close
// protocol; input events go on to view_input.cpp.

#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <mutex>

#include "tarnel/native_display.h"
#include "tarnel/x11/x11_display.h"

namespace tarnel::native::x11 {
namespace {

void report_new_size(X11Display& display) {
  if (const auto size = update_dimensions(display)) {
    with_handler(display, [&](event::EventHandler& handler) {
      handler.resize_event(static_cast<float>(size->first), static_cast<float>(size->second));
    });
  }
}

void configure(X11Display& display, const XConfigureEvent& event) {
  // A window manager's own notification (sent as an event: ICCCM 4.1.5) says where the window is
  // on the screen, and it can come before the server has given the window the size it names, as
  // openbox's does when it restores a maximized window: a buffer fitted to it would keep the old
  // size. Only the server's notifications tell the window's size.
  if (event.send_event) return;
  display.pixel_width = event.width;
  display.pixel_height = event.height;
  report_new_size(display);
}

// The window must be drawn again: X keeps no copy of a window's covered contents.
void expose(X11Display& display, const XExposeEvent& event) {
  display.present_whole = true;
  if (event.count != 0) return;
  report_new_size(display);
  display.update_requested = true;
}

// Focus moving between our window and a child, or a keyboard grab, does not change whether the
// window has the keyboard.
bool ignored_focus_change(const XFocusChangeEvent& event) {
  return event.detail == NotifyPointer || event.detail == NotifyInferior || event.mode == NotifyGrab ||
         event.mode == NotifyUngrab;
}

void focus_in(X11Display& display, const XFocusChangeEvent& event) {
  if (ignored_focus_change(event) || display.focused) return;
  display.focused = true;
  display.input_method->set_focus(true, display.ime_enabled);
  with_handler(display, [](event::EventHandler& handler) { handler.window_restored_event(); });
}

// Keys released while another window has the keyboard never report their release: forget them
// without telling the handler.
void focus_out(X11Display& display, const XFocusChangeEvent& event) {
  if (ignored_focus_change(event) || !display.focused) return;
  display.focused = false;
  display.modifier_keys.fill(false);
  display.pressed_keys.reset();
  display.swallowed_keys.reset();
  display.input_method->set_focus(false, display.ime_enabled);
  with_handler(display, [](event::EventHandler& handler) { handler.window_minimized_event(); });
}

void window_state_changed(X11Display& display) {
  const Atoms& atoms = display.connection.atoms();
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  bool fullscreen = false;
  if (XGetWindowProperty(display.display, display.window, atoms.net_wm_state, 0, 64, False, XA_ATOM, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr) {
    const auto* states = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) fullscreen = fullscreen || states[i] == atoms.net_wm_state_fullscreen;
  }
  if (data != nullptr) XFree(data);
  display.fullscreen = fullscreen;
}

void client_message(X11Display& display, const XClientMessageEvent& event) {
  const Atoms& atoms = display.connection.atoms();
  if (event.message_type == atoms.wm_protocols && static_cast<Atom>(event.data.l[0]) == atoms.wm_delete_window) {
    perform_close(display);
  }
}

void mapping_changed(X11Display& display, XMappingEvent& event) {
  // Input tools (xdotool among them) remap key codes on the fly.
  XRefreshKeyboardMapping(&event);
  if (event.request == MappingModifier || event.request == MappingKeyboard) read_modifier_masks(display);
}

bool is_our_window(const X11Display& display, const XEvent& event) { return event.xany.window == display.window; }

// Clipboard traffic: requests for our selection and the chunks of transfers to other clients.
bool clipboard_event(X11Display& display, const XEvent& event) {
  if (display.clipboard == nullptr) return false;
  const bool selection = event.type == SelectionRequest || event.type == SelectionClear;
  const bool transfer = (event.type == PropertyNotify || event.type == DestroyNotify) && !is_our_window(display, event);
  if (!selection && !transfer) return false;
  const auto state = native_display().lock();
  return display.clipboard->handle_event(event);
}

}  // namespace

void read_modifier_masks(X11Display& display) {
  XModifierKeymap* const map = XGetModifierMapping(display.display);
  if (map == nullptr) return;
  ModifierMasks masks{0, 0};
  for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code == 0) continue;
      const KeySym keysym = XkbKeycodeToKeysym(display.display, code, 0, 0);
      if (keysym == XK_Alt_L || keysym == XK_Alt_R) masks.alt |= 1u << modifier;
      if (keysym == XK_Super_L || keysym == XK_Super_R) masks.super |= 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  if (masks.alt == 0) masks.alt = Mod1Mask;
  if (masks.super == 0) masks.super = Mod4Mask;
  display.modifier_masks = masks;
}

void dispatch_event(X11Display& display, XEvent& event) {
  // The input method sees everything but key events first (its protocol travels as client
  // messages); key presses go to it from the key handling, while it is switched on.
  if (event.type != KeyPress && event.type != KeyRelease && display.input_method->filter(event)) return;
  if (clipboard_event(display, event)) return;
  switch (event.type) {
    case KeyPress: key_press(display, event); break;
    case KeyRelease: key_release(display, event.xkey); break;
    case ButtonPress: button_press(display, event.xbutton); break;
    case ButtonRelease: button_release(display, event.xbutton); break;
    case MotionNotify: pointer_motion(display, event.xmotion); break;
    case LeaveNotify: pointer_leave(display, event.xcrossing); break;
    case ConfigureNotify:
      if (is_our_window(display, event)) configure(display, event.xconfigure);
      break;
    case Expose: expose(display, event.xexpose); break;
    case FocusIn: focus_in(display, event.xfocus); break;
    case FocusOut: focus_out(display, event.xfocus); break;
    case MapNotify: display.minimized = false; break;
    case UnmapNotify: display.minimized = !display.closed; break;
    case VisibilityNotify: display.occluded = event.xvisibility.state == VisibilityFullyObscured; break;
    case PropertyNotify:
      if (event.xproperty.atom == display.connection.atoms().net_wm_state) window_state_changed(display);
      break;
    case ClientMessage: client_message(display, event.xclient); break;
    case MappingNotify: mapping_changed(display, event.xmapping); break;
    default: break;
  }
}

}  // namespace tarnel::native::x11
