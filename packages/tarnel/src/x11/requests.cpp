// Window requests applied by the event loop.

#include <X11/Xatom.h>

#include <cmath>
#include <cstdio>

#include "tarnel/x11/x11_display.h"

namespace tarnel::native::x11 {
namespace {

// Joins several lambdas into one visitor. `std::visit` has to find a call for each alternative of
// the request, so a new kind of request without a handler fails to compile.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// Rounds to the nearest pixel and never below 1, because X refuses windows of zero width or
// height. At scale 1.5, 100.5 points are 150.75 and give 151; 0 points give 1.
int to_pixels(double points, float scale) { return std::max(1, static_cast<int>(std::lround(points * scale))); }

// Grabbing warps the pointer to the middle of the window, confines it there and hides it; the
// pointer motion then reaches the handler as deltas (view_input.cpp).
void set_cursor_grab(X11Display& display, bool grab) {
  // A repeated request must not warp the pointer again, which would lose motion not yet reported.
  if (grab == display.cursor_grabbed) return;
  // Set before `apply_cursor`, which reads it to choose the invisible cursor.
  display.cursor_grabbed = grab;
  if (grab) {
    // The same halves that `pointer_motion` subtracts: in a window 800 wide both use 400, so the
    // warp itself yields no delta.
    XWarpPointer(display.display, None, display.window, 0, 0, 0, 0, display.pixel_width / 2, display.pixel_height / 2);
    XGrabPointer(display.display, display.window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, display.window, display.cursors->invisible(), CurrentTime);
  } else {
    XUngrabPointer(display.display, CurrentTime);
  }
  // Also flushes, which sends the grab or its release to the server without waiting for later
  // traffic.
  apply_cursor(display);
}

// Starts the new state with nothing left of the old one: a leftover flag or collected event would
// be taken for part of the next key press. The keys change context before the handler hears of the
// switch.
void set_ime_enabled(X11Display& display, bool enabled) {
  display.ime_enabled = enabled;
  display.marked_text.clear();
  display.ime_acted = false;
  display.interpreting_key = false;
  display.command_requested = false;
  display.text_committed = false;
  display.pending_ime_events.clear();
  // Passes the window's present focus along, so that switching in an unfocused window gives no
  // context the keys.
  display.input_method->set_focus(display.focused, enabled);
  with_handler(display, [enabled](event::EventHandler& handler) {
    handler.ime_event(enabled ? event::ImeEvent{event::ImeEvent::Enabled{}} : event::ImeEvent{event::ImeEvent::Disabled{}});
  });
}

double non_negative(float value) { return value > 0.0f ? value : 0.0; }  // NaN becomes 0 too

}  // namespace

// Derives the cursor from the whole state each time, so callers change a field and call this. The
// chosen icon is kept while hidden and comes back when the cursor is shown again.
void apply_cursor(X11Display& display) {
  const bool visible = display.cursor_shown && !display.cursor_grabbed;
  const Cursor cursor = visible ? display.cursors->get(display.current_cursor) : display.cursors->invisible();
  XDefineCursor(display.display, display.window, cursor);
  // Without the flush the change could sit in Xlib's output buffer until something else sends it.
  XFlush(display.display);
}

// Flips the present state and does not look at `display.fullscreen`; a caller that wants a certain
// state compares first, as the `SetFullscreen` handler does.
void toggle_fullscreen(X11Display& display) {
  const Connection& connection = display.connection;
  Display* const x = display.display;
  const Atoms& atoms = connection.atoms();
  if (connection.has_window_manager()) {
    // Action 2 toggles; source 1: a normal application asks.
    connection.send_to_window_manager(display.window, atoms.net_wm_state,
                                      {2, static_cast<long>(atoms.net_wm_state_fullscreen), 0, 1, 0});
    return;
  }
  // Nothing manages the window: cover the screen ourselves and record the state on the window,
  // as a window manager would (its property change reports the new state).
  if (!display.windowed_geometry) {
    // An absent `windowed_geometry` means the window is not covering the screen, so the saved
    // geometry doubles as the state of this path.
    Window child = None;
    int x_origin = 0;
    int y_origin = 0;
    // Gives the window's top-left corner in root coordinates, which the later move back needs. It
    // has to be read before the window is moved to 0, 0.
    XTranslateCoordinates(x, display.window, connection.root(), 0, 0, &x_origin, &y_origin, &child);
    display.windowed_geometry = XRectangle{static_cast<short>(x_origin), static_cast<short>(y_origin),
                                           static_cast<unsigned short>(display.pixel_width),
                                           static_cast<unsigned short>(display.pixel_height)};
    const int screen = connection.screen();
    XMoveResizeWindow(x, display.window, 0, 0, static_cast<unsigned>(DisplayWidth(x, screen)),
                      static_cast<unsigned>(DisplayHeight(x, screen)));
    const Atom state = atoms.net_wm_state_fullscreen;
    XChangeProperty(x, display.window, atoms.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&state), 1);
  } else {
    // Copied before the reset, which would otherwise destroy the values the move needs.
    const XRectangle geometry = *display.windowed_geometry;
    display.windowed_geometry.reset();
    XMoveResizeWindow(x, display.window, geometry.x, geometry.y, geometry.width, geometry.height);
    XDeleteProperty(x, display.window, atoms.net_wm_state);
  }
  XFlush(x);
}

// Applies one request and answers what is left for the caller to do, such as discarding marked
// text. Requests that would change nothing are dropped before they reach the server or the
// handler.
RequestAnswer process_request(X11Display& display, const Request& request) {
  return std::visit(
      Overloaded{
          [&](const ScheduleUpdate&) {
            // A flag, so several requests made before the next update lead to one.
            display.update_requested = true;
            return RequestAnswer::Nothing;
          },
          [&](const SetCursorGrab& grab) {
            set_cursor_grab(display, grab.grab);
            return RequestAnswer::Nothing;
          },
          [&](const ShowMouse& show) {
            // `apply_cursor` sends and flushes on each call, so an unchanged value is not passed
            // on.
            if (show.shown != display.cursor_shown) {
              display.cursor_shown = show.shown;
              apply_cursor(display);
            }
            return RequestAnswer::Nothing;
          },
          [&](const SetMouseCursor& cursor) {
            if (cursor.icon != display.current_cursor) {
              // Recorded even while the cursor is hidden or grabbed; `apply_cursor` then keeps the
              // invisible one.
              display.current_cursor = cursor.icon;
              apply_cursor(display);
            }
            return RequestAnswer::Nothing;
          },
          [&](const SetWindowSize& size) {
            // X11 keeps the top-left corner of a resized window where it was.
            XResizeWindow(display.display, display.window,
                          static_cast<unsigned>(to_pixels(size.width, display.backing_scale)),
                          static_cast<unsigned>(to_pixels(size.height, display.backing_scale)));
            return RequestAnswer::Nothing;
          },
          [&](const SetWindowPosition&) {
            std::fputs("Not implemented for macos\n", stderr);
            return RequestAnswer::Nothing;
          },
          [&](const SetFullscreen& fullscreen) {
            // Stored at once: the window's state changes only later, and a second request handled
            // before that must not toggle back.
            if (fullscreen.fullscreen != display.fullscreen) {
              display.fullscreen = fullscreen.fullscreen;
              toggle_fullscreen(display);
            }
            return RequestAnswer::Nothing;
          },
          [&](const UnusedRequest&) { return RequestAnswer::Nothing; },
          [&](const SetImeEnabled& ime) {
            // An equal value must stop here: going on would clear a composition in progress and
            // send the handler a second `Enabled` or `Disabled`.
            if (ime.enabled == display.ime_enabled) return RequestAnswer::Nothing;
            set_ime_enabled(display, ime.enabled);
            // `set_ime_enabled` clears the display's copy of the text; the composition inside the
            // input method is left to the caller through this answer.
            return ime.enabled ? RequestAnswer::Nothing : RequestAnswer::DiscardMarkedText;
          },
          [&](const SetImeCursorArea& area) {
            // The position is stored as given, since it may lie anywhere, while a negative or NaN
            // size becomes 0. The answer tells the caller that coordinates derived from the old
            // area are stale.
            display.ime_cursor_area =
                ImeCursorArea{area.x, area.y, non_negative(area.width), non_negative(area.height)};
            return RequestAnswer::InvalidateCharacterCoordinates;
          },
      },
      request);
}

}  // namespace tarnel::native::x11
