// Properties the window manager reads: title, icon, size hints and the close protocol. X11 has no
// transparent title bar to draw the content under: the window manager's own frame, with its title
// bar, buttons and borders, stays around the window, which is all content.

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tarnel/x11/x11_display.h"

namespace tarnel::native::x11 {
namespace {

void set_title(const Connection& connection, Window window, const std::string& title) {
  Display* const display = connection.display();
  XChangeProperty(display, window, connection.atoms().net_wm_name, connection.atoms().utf8_string, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  // WM_NAME for window managers that know no _NET_WM_NAME.
  char* list[] = {const_cast<char*>(title.c_str())};
  XTextProperty name{};
  if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name) >= Success) {
    XSetWMName(display, window, &name);
    XFree(name.value);
  }
}

}  // namespace

void set_icon(const Connection& connection, Window window, const conf::Icon& icon) {
  // Only the 64 x 64 image is used. Format-32 properties hold each value in a long.
  constexpr int size = 64;
  std::vector<long> data;
  data.reserve(2 + size * size);
  data.push_back(size);
  data.push_back(size);
  for (std::size_t at = 0; at < icon.big.size(); at += 4) {
    const unsigned long red = icon.big[at];
    const unsigned long green = icon.big[at + 1];
    const unsigned long blue = icon.big[at + 2];
    const unsigned long alpha = icon.big[at + 3];
    data.push_back(static_cast<long>(alpha << 24 | red << 16 | green << 8 | blue));
  }
  XChangeProperty(connection.display(), window, connection.atoms().net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

void set_window_properties(const Connection& connection, Window window, const conf::Conf& conf, int width,
                           int height) {
  Display* const display = connection.display();
  set_title(connection, window, conf.window_title);

  XSizeHints* const size_hints = XAllocSizeHints();
  size_hints->flags = PPosition | PSize;
  size_hints->width = width;
  size_hints->height = height;
  if (!conf.window_resizable) {
    size_hints->flags |= PMinSize | PMaxSize;
    size_hints->min_width = size_hints->max_width = width;
    size_hints->min_height = size_hints->max_height = height;
  }
  XWMHints* const wm_hints = XAllocWMHints();
  wm_hints->flags = InputHint | StateHint;
  wm_hints->input = True;
  wm_hints->initial_state = NormalState;
  XClassHint* const class_hint = XAllocClassHint();
  class_hint->res_name = program_invocation_short_name;
  class_hint->res_class = program_invocation_short_name;
  XSetWMProperties(display, window, nullptr, nullptr, nullptr, 0, size_hints, wm_hints, class_hint);
  XFree(class_hint);
  XFree(wm_hints);
  XFree(size_hints);

  // The process that owns the window, beside the WM_CLIENT_MACHINE that XSetWMProperties sets: a
  // second start of the browser finds the running one's window by it, as do tools such as
  // `xdotool search --pid`.
  const long pid = getpid();
  XChangeProperty(display, window, connection.atoms().net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  // The window manager asks before closing the window instead of ending the connection.
  Atom protocols[] = {connection.atoms().wm_delete_window};
  XSetWMProtocols(display, window, protocols, 1);
}

}  // namespace tarnel::native::x11
