#pragma once

// The connection to the X server and the atoms the layer speaks.

#include <X11/Xlib.h>

#include <array>
#include <memory>

namespace tarnel::native::x11 {

struct Atoms {
  Atom wm_protocols;
  Atom wm_delete_window;
  Atom clipboard;
  Atom utf8_string;
  Atom targets;
  Atom incr;
  Atom net_wm_name;
  Atom net_wm_icon;
  Atom net_wm_state;
  Atom net_wm_state_fullscreen;
  Atom net_active_window;
  Atom net_wm_moveresize;
  Atom net_wm_pid;
  Atom net_supporting_wm_check;
  // Our window's property that receives clipboard contents.
  Atom clipboard_transfer;
};

class Connection {
 public:
  // Opens the display named by DISPLAY; a failure stops the program.
  Connection();
  // The same for a client that can do without the display: nothing when it cannot be opened.
  [[nodiscard]] static std::unique_ptr<Connection> try_open();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] Display* display() const { return display_; }
  [[nodiscard]] int screen() const { return screen_; }
  [[nodiscard]] Window root() const { return root_; }
  [[nodiscard]] const Atoms& atoms() const { return atoms_; }
  [[nodiscard]] int fd() const { return ConnectionNumber(display_); }
  // Whether an EWMH window manager runs (it then handles full screen, activation and moves).
  [[nodiscard]] bool has_window_manager() const;
  // Sends a client message about `window` to the root window, where the window manager reads
  // requests such as full screen, activation and moves.
  void send_to_window_manager(Window window, Atom message_type, const std::array<long, 5>& data) const;

 private:
  explicit Connection(Display* display);

  Display* display_;
  int screen_;
  Window root_;
  Atoms atoms_;
};

}  // namespace tarnel::native::x11
