#pragma once

// The window layer's entry. The layer was first written against AppKit, whose names it keeps; on
// this platform `run` drives X11 (Xlib, GLX, XIM, X selections, Xcursor).

#include <functional>
#include <memory>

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

}  // namespace tarnel::native::macos
