// Logs every callback it receives ("[game log] down 10 20 0"), so a test can see what the host
// delivered. Some arguments make it trap: key 999, a resize to width 666, the text "trap".
// Built twice: with every callback, and with KEY_PRESS_ONLY (text arrives as single characters).
#include "guest.h"

// Shared by all the log helpers and overwritten by each call. Nothing checks its size: with the
// label "text", the space and the ending zero, 506 bytes are left for the text.
static char line[512];

// Each append returns the new end of the text, so the next piece continues there. The count must
// not exceed the length of the array.
static void log_numbers(const char* what, int count, const long long* values) {
  char* out = append_text(line, what);
  for (int i = 0; i < count; ++i) out = append_number(append_text(out, " "), values[i]);
  console_log(line);
}

EXPORT(mavik_init) void mavik_init(void) { console_log("init"); }

EXPORT(mavik_frame) int mavik_frame(void) {
  // Scales are logged in hundredths with the rest cut off, so 1.5 appears as 150.
  const long long values[] = {canvas_width(), canvas_height(), (long long)(dpi_scale() * 100)};
  log_numbers("frame", 3, values);
  // Names no texture, so this guest has no picture to show.
  return -1;
}

EXPORT(mavik_key_press) void mavik_key_press(int character) {
  // The letter t traps before anything is logged; "a" would log "press 97".
  if (character == 't') __builtin_trap();
  const long long values[] = {character};
  log_numbers("press", 1, values);
}

#ifndef KEY_PRESS_ONLY
// The text comes with a length, so it is copied and given the zero that console_log needs.
static void log_text(const char* what, const u8* text, int length) {
  char* out = append_text(line, what);
  *out++ = ' ';
  memcpy(out, text, (size_t)length);
  out[length] = 0;
  console_log(line);
}

EXPORT(mavik_mouse_motion) void mavik_mouse_motion(float x, float y) {
  // The casts cut towards zero: 10.9 logs as 10 and -0.5 as 0.
  const long long values[] = {(long long)x, (long long)y};
  log_numbers("motion", 2, values);
}

EXPORT(mavik_mouse_button_down) void mavik_mouse_button_down(float x, float y, int button) {
  const long long values[] = {(long long)x, (long long)y, button};
  log_numbers("down", 3, values);
}

EXPORT(mavik_mouse_button_up) void mavik_mouse_button_up(float x, float y, int button) {
  const long long values[] = {(long long)x, (long long)y, button};
  log_numbers("up", 3, values);
}

// Declared with the wrong parameter types: the host treats it as absent.
EXPORT(mavik_mouse_wheel) void mavik_mouse_wheel(int dx, int dy) {
  const long long values[] = {dx, dy};
  log_numbers("wheel", 2, values);
}

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  // Traps before logging, so key 999 leaves no "key_down" line.
  if (key == 999) __builtin_trap();
  const long long values[] = {key, modifiers, repeat};
  log_numbers("key_down", 3, values);
}

EXPORT(mavik_key_up) void mavik_key_up(int key, int modifiers) {
  const long long values[] = {key, modifiers};
  log_numbers("key_up", 2, values);
}

EXPORT(mavik_resize) void mavik_resize(int width, int height, float scale) {
  // The canvas imports are read inside the callback, which shows whether they already agree with
  // the size passed in.
  const long long values[] = {width, height, (long long)(scale * 100), canvas_width(), canvas_height()};
  log_numbers("resize", 5, values);
  // Unlike the key trap, this one comes after the log, so the "resize 666" line is still seen.
  if (width == 666) __builtin_trap();
}

EXPORT(mavik_text_input) void mavik_text_input(const u8* text, int length) {
  // The length is tested first, so a shorter text is not read past its end and "trapped" does not
  // trap.
  if (length == 4 && bytes_equal(text, "trap", 4)) __builtin_trap();
  log_text("text", text, length);
}

EXPORT(on_clipboard_paste) void on_clipboard_paste(const u8* text, int length) { log_text("paste", text, length); }

EXPORT(mavik_ime_enabled) void mavik_ime_enabled(int enabled) {
  const long long values[] = {enabled};
  log_numbers("ime_enabled", 1, values);
}

EXPORT(mavik_ime_preedit) void mavik_ime_preedit(const u8* text, int length, int start, int end) {
  log_text("preedit", text, length);
  // The cursor range goes on a line of its own, after the text.
  const long long values[] = {start, end};
  log_numbers("preedit_cursor", 2, values);
}
#endif
