/*
 * Acts as a second X client beside the program under test. The public functions each open their
 * own connection to the default display and close it on return, so they share no state. Those that
 * send events or change the server end with XSync, so the server has handled the requests before
 * the caller goes on. Without a display they quietly do nothing.
 */
#include "x11/x_test_client.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <memory>

namespace tarnel_test {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

Connection connect() { return Connection(XOpenDisplay(nullptr)); }

}  // namespace

void send_close_request(std::uint64_t window) {
  const Connection display = connect();
  if (!display) return;
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  // Format 32 makes Xlib take the payload from data.l, one long per item, whatever the width of
  // long.
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  message.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  XSendEvent(display.get(), window, False, NoEventMask, &message);
  XSync(display.get(), False);
}

void send_configure_notification(std::uint64_t window, int x, int y, int width, int height) {
  const Connection display = connect();
  if (!display) return;
  XEvent notification{};
  notification.xconfigure.type = ConfigureNotify;
  notification.xconfigure.event = window;
  notification.xconfigure.window = window;
  notification.xconfigure.x = x;
  notification.xconfigure.y = y;
  notification.xconfigure.width = width;
  notification.xconfigure.height = height;
  // This reaches only clients that selected StructureNotifyMask on the window.
  XSendEvent(display.get(), window, False, StructureNotifyMask, &notification);
  XSync(display.get(), False);
}

std::string current_cursor_name() {
  const Connection display = connect();
  if (!display) return {};
  XFixesCursorImage* const image = XFixesGetCursorImage(display.get());
  if (image == nullptr) return {};
  std::string name = image->name != nullptr ? image->name : "";
  XFree(image);
  return name;
}

void clear_focus() {
  const Connection display = connect();
  if (!display) return;
  XSetInputFocus(display.get(), None, RevertToNone, CurrentTime);
  XSync(display.get(), False);
}

namespace {

void bind_keycode(Display* display, int keycode, unsigned long keysym) {
  KeySym symbols[1] = {static_cast<KeySym>(keysym)};
  XChangeKeyboardMapping(display, keycode, 1, symbols, 1);
}

}  // namespace

// Binds all the keysyms or none: if too few codes are free, keycodes_ stays empty, bound() is
// false and the destructor leaves the mapping alone.
ScopedKeysyms::ScopedKeysyms(const std::vector<unsigned long>& keysyms) {
  const Connection display = connect();
  if (!display) return;
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(display.get(), &min_code, &max_code);
  KeySym* const map = XGetKeyboardMapping(display.get(), static_cast<KeyCode>(min_code), max_code - min_code + 1,
                                          &per_code);
  if (map == nullptr) return;
  std::vector<int> spare;
  for (int code = max_code; code >= min_code && spare.size() < keysyms.size(); --code) {
    bool empty = true;
    // The map holds per_code keysyms for each code, starting at min_code: with min_code 8 and
    // per_code 7, code 10 begins at index 14.
    for (int i = 0; i < per_code; ++i) empty = empty && map[(code - min_code) * per_code + i] == NoSymbol;
    if (empty) spare.push_back(code);
  }
  XFree(map);
  if (spare.size() < keysyms.size()) return;
  for (std::size_t i = 0; i < keysyms.size(); ++i) bind_keycode(display.get(), spare[i], keysyms[i]);
  XSync(display.get(), False);
  keycodes_ = std::move(spare);
}

ScopedKeysyms::~ScopedKeysyms() {
  if (keycodes_.empty()) return;
  const Connection display = connect();
  if (!display) return;
  // These codes had no keysyms when they were picked, so NoSymbol restores them.
  for (const int code : keycodes_) bind_keycode(display.get(), code, NoSymbol);
  XSync(display.get(), False);
}

}  // namespace tarnel_test
