#include "tarnel/x11/connection.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <string_view>
#include <vector>
#endif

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
      .net_wm_pid = atom("_NET_WM_PID"),
      .net_supporting_wm_check = atom("_NET_SUPPORTING_WM_CHECK"),
      .clipboard_transfer = atom("TARNEL_CLIPBOARD"),
  };
}

#if defined(__SANITIZE_ADDRESS__)
// Closing the display makes Mesa's GLX unload its DRI driver module (swrast_dri.so here). The
// driver keeps a heap it makes on the first draw (two 56-byte blocks that point at each other) in a
// static of its own and never frees it; once the module is unmapped nothing points at the blocks,
// and LeakSanitizer reports them at exit with a stack that ends in the unloaded module, which no
// suppression can name. Under AddressSanitizer the driver therefore stays loaded for the rest of the
// process (one more reference that is never dropped), so its statics are still scanned at exit and
// any leak of our own is still reported.
int collect_dri_module(dl_phdr_info* info, std::size_t, void* names) {
  const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  if (path.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(names)->emplace_back(path);
  return 0;
}

void keep_gl_driver_loaded() {
  std::vector<std::string> names;
  dl_iterate_phdr(collect_dri_module, &names);
  for (const auto& name : names) (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
#endif

Display* open_display_or_stop() {
  XInitThreads();
  Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* const name = std::getenv("DISPLAY");
    kestrin_common::fatal(std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"");
  }
  return display;
}

}  // namespace

Connection::Connection() : Connection(open_display_or_stop()) {}

std::unique_ptr<Connection> Connection::try_open() {
  XInitThreads();
  Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::Connection(Display* display) : display_(display) {
  XSetErrorHandler(log_x_error);
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  atoms_ = intern_atoms(display_);
}

Connection::~Connection() {
#if defined(__SANITIZE_ADDRESS__)
  keep_gl_driver_loaded();
#endif
  XCloseDisplay(display_);
}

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
