#include "tarnel/x11/connection.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kestrin_common/fatal.h"

namespace tarnel::native::x11 {
namespace {

// Xlib's default handler ends the process on any protocol error. Errors can come from other
// clients' windows vanishing mid-transfer (a clipboard requestor that quits), so they are logged
// and the layer carries on.
int log_x_error(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "[tarnel] X error: %s (request %d.%d)\n", text, error->request_code, error->minor_code);
  return 0;
}

Atoms intern_atoms(Display* display) {
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  return Atoms{
      .wm_protocols = atom("WM_PROTOCOLS"),
      .wm_delete_window = atom("WM_DELETE_WINDOW"),
      .clipboard = atom("CLIPBOARD"),
      .utf8_string = atom("UTF8_STRING"),
      .targets = atom("TARGETS"),
      .incr = atom("INCR"),
      .net_wm_name = atom("_NET_WM_NAME"),
      .net_wm_icon = atom("_NET_WM_ICON"),
      .net_wm_state = atom("_NET_WM_STATE"),
      .net_wm_state_fullscreen = atom("_NET_WM_STATE_FULLSCREEN"),
      .net_active_window = atom("_NET_ACTIVE_WINDOW"),
      .net_wm_moveresize = atom("_NET_WM_MOVERESIZE"),
      .net_supporting_wm_check = atom("_NET_SUPPORTING_WM_CHECK"),
      .motif_wm_hints = atom("_MOTIF_WM_HINTS"),
      .clipboard_transfer = atom("TARNEL_CLIPBOARD"),
  };
}

}  // namespace

Connection::Connection() {
  XInitThreads();
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    const char* const name = std::getenv("DISPLAY");
    kestrin_common::fatal(std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"");
  }
  XSetErrorHandler(log_x_error);
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  atoms_ = intern_atoms(display_);
}

Connection::~Connection() { XCloseDisplay(display_); }

bool Connection::has_window_manager() const {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display_, root_, atoms_.net_supporting_wm_check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &remaining, &data);
  const bool found = status == Success && type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

void Connection::send_to_window_manager(Window window, Atom message_type, const std::array<long, 5>& data) const {
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = message_type;
  message.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) message.xclient.data.l[i] = data[i];
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
  XFlush(display_);
}

}  // namespace tarnel::native::x11
