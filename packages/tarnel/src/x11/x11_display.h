#pragma once

// The event loop's private record and the steps of the X11 window layer. `run` owns one record
// for its whole duration; the event dispatch and the request handling work on it.

#include <X11/Xlib.h>

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel/conf.h"
#include "tarnel/cursor_icon.h"
#include "tarnel/event.h"
#include "tarnel/native/macos.h"
#include "tarnel/request.h"
#include "tarnel/x11/clipboard.h"
#include "tarnel/x11/connection.h"
#include "tarnel/x11/cursors.h"
#include "tarnel/x11/frame_pacer.h"
#include "tarnel/x11/glx_surface.h"
#include "tarnel/x11/input_method.h"
#include "tarnel/x11/key_map.h"

namespace tarnel::native::x11 {

// Points, origin at the top left of the view.
struct ImeCursorArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Which modifier bits of an event's state mean Alt (Option) and Super (Command).
struct ModifierMasks {
  unsigned int alt = Mod1Mask;
  unsigned int super = Mod4Mask;
};

struct X11Display {
  X11Display(const Connection& connection, RequestReceiver receiver, macos::EventHandlerFactory factory,
             const conf::Conf& conf);

  const Connection& connection;
  Display* const display;

  RequestReceiver requests;
  // The input method's current composition.
  std::string marked_text;
  // Input-method events collected during one key press.
  std::vector<event::ImeEvent> pending_ime_events;
  std::optional<conf::TitlebarDragStrip> drag_strip;
  std::array<bool, modifier_key_count> modifier_keys{};
  std::unique_ptr<CursorCache> cursors;
  Window window = None;
  std::unique_ptr<GlxSurface> surface;
  std::unique_ptr<event::EventHandler> event_handler;
  macos::EventHandlerFactory event_handler_factory;
  ImeCursorArea ime_cursor_area;
  bool fullscreen = false;
  bool occluded = false;
  bool minimized = false;
  bool cursor_shown = true;
  bool cursor_grabbed = false;
  // Starts true, so the first loop turn redraws and builds the handler.
  bool update_requested = true;
  bool ime_enabled = false;
  // The four key-press flags of the text-input handling.
  bool ime_acted = false;
  bool interpreting_key = false;
  bool command_requested = false;
  bool text_committed = false;
  CursorIcon current_cursor = CursorIcon::Default;

  // X11 state.
  const bool blocking_event_loop;
  const bool high_dpi;
  const bool developer_tools_menu;
  // The backing scale factor (Xft.dpi / 96) with `high_dpi`, else 1.
  float backing_scale = 1.0f;
  int pixel_width = 0;
  int pixel_height = 0;
  bool focused = false;
  bool closed = false;
  // The window's contents were lost (exposed): the next frame is presented whole, from the back
  // buffer, whatever part its drawing changed.
  bool present_whole = false;
  ModifierMasks modifier_masks;
  // Keys whose press reached the handler and whose release has not come yet (key repeat).
  std::bitset<256> pressed_keys;
  // Keys whose press a shortcut took; their release is not reported.
  std::bitset<256> swallowed_keys;
  // The window's place before it was made to cover the screen without a window manager.
  std::optional<XRectangle> windowed_geometry;
  std::unique_ptr<InputMethod> input_method;
  // Owned by the display state; serves other clients from the event loop.
  X11Clipboard* clipboard = nullptr;
  std::unique_ptr<FramePacer> pacer;
};

// Calls the root handler when there is one (events before the first redraw reach nobody).
template <class Call>
void with_handler(X11Display& display, Call&& call) {
  if (display.event_handler) call(*display.event_handler);
}

// What the loop does with the input context after a request.
enum class RequestAnswer { Nothing, DiscardMarkedText, InvalidateCharacterCoordinates };

// application.cpp: start, loop, redraw and quit flow.
void run_application(conf::Conf conf, macos::EventHandlerFactory factory);
// Re-measures the drawable; the new size in pixels when it changed.
[[nodiscard]] std::optional<std::pair<int, int>> update_dimensions(X11Display& display);
// Asks the window to close; it closes when `window_should_close` agrees.
void perform_close(X11Display& display);

// requests.cpp
[[nodiscard]] RequestAnswer process_request(X11Display& display, const Request& request);
void apply_cursor(X11Display& display);
void toggle_fullscreen(X11Display& display);

// window_events.cpp: the window's own notifications (size, focus, visibility, close).
void dispatch_event(X11Display& display, XEvent& event);
void read_modifier_masks(X11Display& display);

// view_input.cpp: mouse, keyboard and text input.
void key_press(X11Display& display, XEvent& event);
void key_release(X11Display& display, XKeyEvent& event);
void button_press(X11Display& display, const XButtonEvent& event);
void button_release(X11Display& display, const XButtonEvent& event);
void pointer_motion(X11Display& display, const XMotionEvent& event);
void pointer_leave(X11Display& display, const XCrossingEvent& event);
// The composition text changed (from the input method's pre-edit callbacks).
void set_marked_text(X11Display& display, std::string text, std::uint64_t location, std::uint64_t length);
// The developer-tools menu item: Command+Option+I as key events, and a redraw.
void toggle_developer_tools(X11Display& display);

// window_properties.cpp
void set_icon(const Connection& connection, Window window, const conf::Icon& icon);
void set_window_properties(const Connection& connection, Window window, const conf::Conf& conf, int width,
                           int height);

}  // namespace tarnel::native::x11
