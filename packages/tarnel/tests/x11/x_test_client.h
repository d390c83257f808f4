#pragma once

// What the window tests do as another X client, where no command-line tool does it.

#include <cstdint>
#include <string>

namespace tarnel_test {

// Sends the close request a window manager sends for its close button (WM_DELETE_WINDOW).
void send_close_request(std::uint64_t window);

// The name of the cursor the server shows now (from the XFIXES extension); empty when it has none.
[[nodiscard]] std::string current_cursor_name();

// Takes the keyboard focus away from every window.
void clear_focus();

}  // namespace tarnel_test
