#pragma once

// For benchmarks that measure another program in its window: that program's own window on the X
// server, found by the process id the window names in _NET_WM_PID, whatever other windows the
// display shows.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>

namespace kestrin_bench {

// While it lives, X errors are ignored instead of ending the program (Xlib's own handler exits):
// another client's window can be destroyed between the query that named it and the next request
// about it, and a window that is not viewable at that moment cannot be read. The requests that
// fail answer failure, and the caller looks again.
class IgnoredXErrors {
 public:
  explicit IgnoredXErrors(Display* display)
      : display_(display), previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~IgnoredXErrors() {
    XSync(display_, False);  // the errors of this scope's requests arrive before the handler goes
    XSetErrorHandler(previous_);
  }
  IgnoredXErrors(const IgnoredXErrors&) = delete;
  IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

 private:
  Display* display_;
  XErrorHandler previous_;
};

namespace detail {

// The process id in the window's _NET_WM_PID, or none.
inline std::optional<pid_t> window_pid(Display* display, Window window, Atom net_wm_pid) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32 && count == 1) {
    // Format 32 properties arrive as longs, whatever the size of long.
    pid = static_cast<pid_t>(*reinterpret_cast<const long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// Depth first through the viewable windows below `parent`, topmost first.
inline std::optional<Window> viewable_window_below(Display* display, Window parent, pid_t pid, Atom net_wm_pid) {
  Window root = None, grandparent = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, parent, &root, &grandparent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = count; i-- > 0 && !found;) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    if (window_pid(display, children[i], net_wm_pid) == pid) {
      found = children[i];
    } else {
      found = viewable_window_below(display, children[i], pid, net_wm_pid);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace detail

// The viewable window that names `pid` in _NET_WM_PID, or none while there is none. Without a
// window manager a program's window is a child of the root window; with one it sits inside the
// manager's frame, so the whole tree below the root is searched.
inline std::optional<Window> viewable_window_of(Display* display, pid_t pid) {
  const IgnoredXErrors ignored(display);
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  return detail::viewable_window_below(display, DefaultRootWindow(display), pid, net_wm_pid);
}

}  // namespace kestrin_bench
