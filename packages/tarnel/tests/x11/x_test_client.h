#pragma once

// What the window tests do as another X client, where no command-line tool does it.

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel_test {

// Sends the close request a window manager sends for its close button (WM_DELETE_WINDOW).
void send_close_request(std::uint64_t window);

// Sends the notification a window manager sends of where a window is (a synthetic ConfigureNotify),
// naming the size given.
void send_configure_notification(std::uint64_t window, int x, int y, int width, int height);

// The name of the cursor the server shows now (from the XFIXES extension); empty when it has none.
[[nodiscard]] std::string current_cursor_name();

// Takes the keyboard focus away from every window.
void clear_focus();

// Binds keysyms to spare key codes for as long as it lives. xdotool otherwise binds a missing keysym
// for one key press and unbinds it right after, which races with a busy window looking the key up.
class ScopedKeysyms {
 public:
  explicit ScopedKeysyms(const std::vector<unsigned long>& keysyms);
  ~ScopedKeysyms();
  ScopedKeysyms(const ScopedKeysyms&) = delete;
  ScopedKeysyms& operator=(const ScopedKeysyms&) = delete;

  [[nodiscard]] bool bound() const { return !keycodes_.empty(); }

 private:
  std::vector<int> keycodes_;
};

}  // namespace tarnel_test
