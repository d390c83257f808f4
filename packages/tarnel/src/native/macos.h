#pragma once

// The window layer's entry. The layer was first written against AppKit, whose names it keeps; on
// this platform `run` drives X11 (Xlib, GLX, XIM, X selections, Xcursor).

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "tarnel/conf.h"
#include "tarnel/event.h"

namespace tarnel::native::macos {

// A one-shot callable that builds the root event handler; called on the first redraw.
using EventHandlerFactory = std::move_only_function<std::unique_ptr<event::EventHandler>()>;

// Opens the window, runs the event loop on the calling (main) thread until a quit is ordered and
// returns. The factory is called once, on the first redraw, after the display state, the window
// and the GL context exist; the handler it returns is destroyed when the loop ends. If the loop
// ends before the first redraw the factory is destroyed without being called.
void run(conf::Conf conf, EventHandlerFactory factory);

// Brings the window of another running process of this program to the front, as a second start
// of an application that runs once does: the window that names `pid` as its owner, waited for
// while that process runs, up to `wait`, is activated through the window manager or, with none,
// raised and given the keyboard. Why it could not be, otherwise.
[[nodiscard]] std::expected<void, std::string> activate_running_instance(pid_t pid, std::chrono::milliseconds wait);

}  // namespace tarnel::native::macos
