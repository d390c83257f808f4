/*
 * Forwards each window request to the one installed handler through a plain pointer without
 * locking, and drops the request while that pointer is null.
 */
#include "pontrel/window_link.h"

namespace pontrel::window_link {

namespace {

WindowRequests* installed = nullptr;

}  // namespace

void install(WindowRequests* requests) { installed = requests; }

void show_mouse(bool shown) {
  if (installed) installed->show_mouse(shown);
}
void set_mouse_cursor(CursorIcon icon) {
  if (installed) installed->set_mouse_cursor(icon);
}
void set_ime_enabled(bool enabled) {
  if (installed) installed->set_ime_enabled(enabled);
}
void set_ime_cursor_area(float x, float y, float width, float height) {
  if (installed) installed->set_ime_cursor_area(x, y, width, height);
}
// Also false without a handler, so the caller sees the same answer as for a refused text.
bool clipboard_set(std::string_view text) { return installed && installed->clipboard_set(text); }

}  // namespace pontrel::window_link
