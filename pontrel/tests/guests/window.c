// Sends the cursor, IME and clipboard requests named by the key it receives.
#include "guest.h"

EXPORT(mavik_init) void mavik_init(void) {}
EXPORT(mavik_frame) int mavik_frame(void) { return -1; }

static void cursor(const char* keyword) { sapp_set_cursor(keyword, strlen(keyword)); }

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  (void)modifiers;
  (void)repeat;
  switch (key) {
    case 1: cursor("  pointer\n"); break;
    case 2: cursor("Pointer"); break;
    case 3: cursor("hand"); break;
    case 4: cursor("none"); break;
    case 5: cursor("text"); break;
    case 6: sapp_set_cursor("pointer", 0); break;
    case 7: sapp_set_cursor((const char*)(memory_size() - 3), 4); break;  // one byte past the end
    case 8: cursor("\xff"); break;
    case 9: sapp_set_ime_enabled(1); sapp_set_ime_enabled(0); break;
    case 10: sapp_set_ime_cursor_area(1.5f, 2.0f, -3.0f, 4.0f); break;
    case 11: {
      char text[16];
      append_number(append_text(text, "checked "), sapp_set_clipboard_checked("copied", 6));
      console_log(text);
      break;
    }
    case 12: sapp_set_clipboard("", 0); break;
    case 13: console_warn("a\nb"); break;
    case 14: sapp_set_cursor((const char*)memory_size(), 0); break;  // empty, at the very end
  }
}
