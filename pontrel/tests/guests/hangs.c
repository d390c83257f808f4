// A guest one of whose calls never returns, built once for each call: HANG_IN_INIT (mavik_init),
// HANG_IN_FRAME (its third frame), HANG_IN_KEY_DOWN (mavik_key_down), HANG_IN_RESIZE
// (mavik_resize) and HANG_IN_TEXT (each of the text, clipboard and IME callbacks). It logs
// "looping in <call>" as it starts to loop. Built with BUSY_FRAMES instead,
// every frame returns after spending 0.3 s of wall time, each within the limit though together
// past it.
#include "guest.h"

static volatile u32 turns;
static int frames;

__attribute__((unused)) static void stop_responding(const char* line) {
  console_log(line);
  for (;;) ++turns;
}

EXPORT(mavik_init) void mavik_init(void) {
#ifdef HANG_IN_INIT
  stop_responding("looping in init");
#endif
}

EXPORT(mavik_frame) int mavik_frame(void) {
  ++frames;
#ifdef HANG_IN_FRAME
  if (frames == 3) stop_responding("looping in frame");
#endif
#ifdef BUSY_FRAMES
  const double start = now();
  while (now() - start < 0.3) ++turns;
#endif
  return -1;
}

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  (void)modifiers;
  (void)repeat;
#ifdef HANG_IN_KEY_DOWN
  if (key != 0) stop_responding("looping in key_down");
#else
  (void)key;
#endif
}

EXPORT(mavik_resize) void mavik_resize(int width, int height, float scale) {
  (void)width;
  (void)height;
  (void)scale;
#ifdef HANG_IN_RESIZE
  stop_responding("looping in resize");
#endif
}

#ifdef HANG_IN_TEXT
EXPORT(mavik_text_input) void mavik_text_input(const char* text, int length) {
  (void)text;
  (void)length;
  stop_responding("looping in text_input");
}

EXPORT(on_clipboard_paste) void on_clipboard_paste(const char* text, int length) {
  (void)text;
  (void)length;
  stop_responding("looping in on_clipboard_paste");
}

EXPORT(mavik_ime_enabled) void mavik_ime_enabled(int enabled) {
  (void)enabled;
  stop_responding("looping in ime_enabled");
}

EXPORT(mavik_ime_preedit) void mavik_ime_preedit(const char* text, int length, int start, int end) {
  (void)text;
  (void)length;
  (void)start;
  (void)end;
  stop_responding("looping in ime_preedit");
}
#endif
