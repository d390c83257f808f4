// Letter Lanterns: whatever you type rises into the night sky as paper lanterns. Backspace takes
// the last one back, Enter lets the whole line go at once, and the pointer is a breeze.
#include "draw.h"

// Keeps two stores of characters: the line being typed and the lanterns in flight. Text input
// fills the line, release_line turns its characters into lanterns, and a click releases a heart
// directly. mavik_frame moves and draws the lanterns, drops those that have left the top, and
// draws the waiting line over them. Lanterns stay in order of release, which release relies on to
// discard the oldest at index 0.
enum { max_lanterns = 256, max_line = 40, key_return = 257, key_backspace = 259 };

typedef struct {
  float x, y, drift, hue;
  char ch;
} lantern;

static lantern lanterns[max_lanterns];
static int lantern_count;
static char line[max_line + 1];
static int line_length;
static float breeze;
static double last_time;

EXPORT(mavik_init) void mavik_init(void) {
  draw_init();
  demo_start();
  sapp_set_ime_enabled(1);
}

EXPORT(mavik_resize) void mavik_resize(int width, int height, float scale) {
  (void)scale;
  draw_resize(width, height);
}

static void release(char ch, float x, float y) {
  if (lantern_count == max_lanterns) {  // the oldest has flown away by now
    for (int i = 1; i < max_lanterns; ++i) lanterns[i - 1] = lanterns[i];
    --lantern_count;
  }
  lanterns[lantern_count++] = (lantern){x, y, demo_random() * 6.28f, demo_random(), ch};
}

static float line_left(void) { return 40; }
static float line_top(void) { return (float)draw_height() - 80; }

static void release_line(void) {
  // The spacing of 30 matches the one mavik_frame draws the line with, so each lantern starts
  // where its letter stood.
  for (int i = 0; i < line_length; ++i) release(line[i], line_left() + i * 30, line_top());
  line_length = 0;
}

// Typed text arrives as UTF-8; characters outside ASCII become a heart.
EXPORT(mavik_text_input) void mavik_text_input(const u8* text, int length) {
  for (int i = 0; i < length; ++i) {
    const u8 byte = text[i];
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte of a longer character
    // The lead byte alone stands for a longer character: C3 A9 stores one '\x01' and skips A9, so
    // one Backspace removes the whole character. draw_glyph has no glyph for '\x01' and draws the
    // heart.
    const char ch = byte < 0x80 ? (char)byte : '\x01';
    if (ch < ' ' && ch != '\x01') continue;
    // A full line is released to make room, and the new character starts the next one.
    if (line_length == max_line) release_line();
    line[line_length++] = ch;
  }
}

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  (void)modifiers, (void)repeat;
  if (key == key_backspace && line_length > 0) --line_length;
  if (key == key_return) release_line();
}

EXPORT(mavik_mouse_motion) void mavik_mouse_motion(float x, float y) {
  (void)y;
  // Sideways speed in pixels a second: 0 with the pointer in the middle, -30 at the left edge and
  // 30 at the right.
  breeze = (x * draw_scale() / (float)draw_width() - 0.5f) * 60;
}

EXPORT(mavik_mouse_button_down) void mavik_mouse_button_down(float x, float y, int button) {
  (void)button;
  release('\x01', x * draw_scale(), y * draw_scale());
}

EXPORT(mavik_frame) int mavik_frame(void) {
  const double t = demo_seconds();
  float dt = (float)(t - last_time);
  last_time = t;
  if (dt > 0.05f || dt < 0) dt = 0.05f;
  const float w = (float)draw_width(), h = (float)draw_height();

  draw_begin((colour){0.02f, 0.03f, 0.09f, 1});
  for (int star = 0; star < 60; ++star) {  // fixed stars from a small hash
    // The product wraps at 32 bits and depends on the index alone, so a star keeps its place from
    // frame to frame. Star 1 gives 2654435761: 761 puts it at 0.761 of the width, and 222 from the
    // higher bits at 0.222 of the upper 70% of the height.
    const u32 k = (u32)star * 2654435761u;
    const float twinkle = 0.5f + 0.5f * demo_sin(t * 2 + star);
    draw_rect((float)(k % 1000) / 1000 * w, (float)((k >> 10) % 1000) / 1000 * h * 0.7f, 2, 2,
              (colour){1, 1, 0.9f, 0.3f + 0.5f * twinkle});
  }
  int kept = 0;
  for (int i = 0; i < lantern_count; ++i) {
    lantern* l = &lanterns[i];
    l->y -= 40 * dt;
    l->x += (breeze + 12 * demo_sin(t + l->drift)) * dt;
    // The glow reaches 48 below y, so at -60 the whole lantern is above the top edge.
    if (l->y < -60) continue;
    const float glow = 0.8f + 0.2f * demo_sin(t * 3 + l->drift);
    const colour paper = hsv(0.02f + l->hue * 0.12f, 0.75f, glow, 0.85f);
    draw_rect(l->x - 4, l->y - 6, 38, 54, (colour){paper.r, paper.g, paper.b, 0.25f});
    draw_rect(l->x, l->y, 30, 42, paper);
    draw_glyph(l->x + 5, l->y + 7, 4, l->ch, (colour){0.25f, 0.08f, 0.02f, 1});
    // Closes the gaps in place: `kept` never passes `i`, so no lantern is overwritten before it
    // has been read.
    lanterns[kept++] = *l;
  }
  lantern_count = kept;
  draw_rect(0, line_top() - 12, w, 64, (colour){0, 0, 0, 0.35f});
  for (int i = 0; i < line_length; ++i) draw_glyph(line_left() + i * 30, line_top(), 4, line[i], (colour){1, 0.9f, 0.6f, 1});
  const int caret_shown = t - __builtin_floor(t) < 0.5;  // in the first half of every second
  if (caret_shown) draw_rect(line_left() + line_length * 30, line_top(), 4, 28, (colour){1, 0.9f, 0.6f, 1});
  draw_text(16, 16, 3, "LETTER LANTERNS", (colour){1, 0.85f, 0.55f, 0.95f});
  draw_text(16, 44, 2, "TYPE TO WRITE   ENTER: RELEASE   CLICK: A HEART", (colour){1, 1, 1, 0.6f});
  return draw_end();
}
