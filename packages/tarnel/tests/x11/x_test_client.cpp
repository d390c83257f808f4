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
  message.xclient.format = 32;
  message.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  message.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &message);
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

}  // namespace tarnel_test
