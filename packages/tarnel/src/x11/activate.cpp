// Bringing another process's window to the front, for a second start of the program: X11 has no
// single-instance applications, so the second start finds the first one's window by its
// _NET_WM_PID and asks for it to be activated.

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrin_common/process.h"
#include "tarnel/native/macos.h"
#include "tarnel/x11/connection.h"

namespace tarnel::native::macos {
namespace {

using x11::Connection;

// Errors are expected here (a window can vanish between its listing and its reading) and only
// counted, not logged; the previous handler is back when the trap goes.
int x_errors = 0;
int count_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

class ErrorTrap {
 public:
  ErrorTrap() : previous_(XSetErrorHandler(count_error)) {}
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  ~ErrorTrap() { XSetErrorHandler(previous_); }

 private:
  XErrorHandler previous_;
};

// A property's 32-bit values (held in longs by Xlib), or nothing when it is missing or of another
// type.
std::optional<std::vector<unsigned long>> property(Display* display, Window window, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(display, window, name, 0, 4096, False, type, &actual, &format, &count, &remaining, &data);
  std::optional<std::vector<unsigned long>> values;
  if (status == Success && actual == type && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.emplace(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

std::optional<Window> single_window(Display* display, Window window, Atom name) {
  const auto values = property(display, window, name, XA_WINDOW);
  if (!values || values->size() != 1) return std::nullopt;
  return static_cast<Window>(values->front());
}

// Whether an EWMH window manager runs and takes activation requests: the check window it names
// on the root names itself (a window manager that ended leaves the root's property behind).
bool window_manager_activates(const Connection& connection) {
  Display* const display = connection.display();
  const auto check = single_window(display, connection.root(), connection.atoms().net_supporting_wm_check);
  if (!check || single_window(display, *check, connection.atoms().net_supporting_wm_check) != check) return false;
  const auto supported = property(display, connection.root(), XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM);
  if (!supported) return false;
  for (const unsigned long atom : *supported) {
    if (atom == connection.atoms().net_active_window) return true;
  }
  return false;
}

// The top-level windows: the window manager's list of the windows it manages or, without one,
// the root's children and theirs (a window manager that reparents puts each window in a frame).
std::vector<Window> top_level_windows(const Connection& connection) {
  Display* const display = connection.display();
  if (auto managed = property(display, connection.root(), XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
    return {managed->begin(), managed->end()};
  }
  std::vector<Window> windows;
  const auto children = [display](Window parent) {
    Window root = 0;
    Window up = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree(display, parent, &root, &up, &list, &count) != 0 && list != nullptr) found.assign(list, list + count);
    if (list != nullptr) XFree(list);
    return found;
  };
  for (const Window window : children(connection.root())) {
    windows.push_back(window);
    for (const Window inner : children(window)) windows.push_back(inner);
  }
  return windows;
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The window of process `pid` on this machine. A window that names no machine is taken as local.
std::optional<Window> window_of_process(const Connection& connection, pid_t pid) {
  Display* const display = connection.display();
  const std::string here = host_name();
  for (const Window window : top_level_windows(connection)) {
    const auto owner = property(display, window, connection.atoms().net_wm_pid, XA_CARDINAL);
    if (!owner || owner->size() != 1 || owner->front() != static_cast<unsigned long>(pid)) continue;
    XTextProperty machine{};
    if (XGetWMClientMachine(display, window, &machine) != 0) {
      const std::string named(reinterpret_cast<const char*>(machine.value), machine.nitems);
      XFree(machine.value);
      if (!here.empty() && named != here) continue;
    }
    return window;
  }
  return std::nullopt;
}

std::expected<void, std::string> ask_window_manager(const Connection& connection, Window window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Source 2: the request comes from the user (a second start of the program), as from a task
  // bar, not from the window's own program, so no focus-stealing rule holds it back.
  connection.send_to_window_manager(window, connection.atoms().net_active_window, {2, CurrentTime, 0, 0, 0});
  while (single_window(connection.display(), connection.root(), connection.atoms().net_active_window) != window) {
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected("the window manager did not activate its window");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> activate_running_instance(pid_t pid, std::chrono::milliseconds wait) {
  const auto connection = Connection::try_open();
  if (!connection) {
    const char* const name = std::getenv("DISPLAY");
    return std::unexpected(std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"");
  }
  const ErrorTrap trap;
  Display* const display = connection->display();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // The holder may have only just started: its window is waited for while it runs.
  std::optional<Window> window;
  while (!(window = window_of_process(*connection, pid))) {
    if (!kestrin_common::process_exists(pid)) return std::unexpected("process " + std::to_string(pid) + " has ended");
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected("it shows no window on this display");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (window_manager_activates(*connection)) return ask_window_manager(*connection, *window);
  // Nobody else stacks or focuses windows: raise it and give it the keyboard directly.
  x_errors = 0;
  XMapRaised(display, *window);
  XSetInputFocus(display, *window, RevertToParent, CurrentTime);
  XSync(display, False);
  if (x_errors != 0) return std::unexpected("the X server refused to raise its window");
  return {};
}

}  // namespace tarnel::native::macos
