// Grid Serpent: steer the serpent with the arrow keys or W A S D, eat the glowing seeds and do not
// bite yourself. Space or a click starts a new round.
#include "draw.h"

// Plays a snake game in fixed time steps on a board whose edges wrap round. Key handlers only
// record the wanted direction; mavik_frame runs as many calls of step as the elapsed time asks
// for, then draws the board from the same static state. The body is a pair of coordinate arrays
// with the head at index 0, of which the first `length` entries count. A round ends when the head
// meets the body, and start_round resets all but the best score.
enum { columns = 32, rows = 20, max_length = columns * rows };
// Guests get GLFW key codes.
enum { key_right = 262, key_left = 263, key_down = 264, key_up = 265 };

static int body_x[max_length], body_y[max_length];
static int length;
static int dir_x = 1, dir_y, next_x = 1, next_y;
static int seed_x, seed_y;
static int score, best;
static int alive;
static double step_time;

static int occupied(int x, int y) {
  for (int i = 0; i < length; ++i) {
    if (body_x[i] == x && body_y[i] == y) return 1;
  }
  return 0;
}

// Draws cells at random until one is free, so the body must be in place first and must leave a
// free cell, or the loop would never end.
static void place_seed(void) {
  do {
    seed_x = (int)(demo_random() * columns);
    seed_y = (int)(demo_random() * rows);
  } while (occupied(seed_x, seed_y));
}

static void start_round(void) {
  length = 4;
  for (int i = 0; i < length; ++i) {
    body_x[i] = columns / 2 - i;
    body_y[i] = rows / 2;
  }
  dir_x = next_x = 1;
  dir_y = next_y = 0;
  score = 0;
  alive = 1;
  place_seed();
  step_time = demo_seconds();
}

EXPORT(mavik_init) void mavik_init(void) {
  draw_init();
  demo_start();
  start_round();
}

EXPORT(mavik_resize) void mavik_resize(int width, int height, float scale) {
  (void)scale;
  draw_resize(width, height);
}

static void turn(int x, int y) {
  // Compares with the direction of the last step, not with the one waiting. Heading right, a quick
  // Up then Left before the next step keeps Up; checked against the waiting Up, Left would pass
  // and drive the head into the neck.
  if (x == -dir_x && y == -dir_y) return;  // no turning back onto the neck
  next_x = x;
  next_y = y;
}

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  (void)modifiers, (void)repeat;
  if (key == key_left || key == 'A') turn(-1, 0);
  if (key == key_right || key == 'D') turn(1, 0);
  if (key == key_up || key == 'W') turn(0, -1);
  if (key == key_down || key == 'S') turn(0, 1);
  if (key == ' ' && !alive) start_round();
}

EXPORT(mavik_mouse_button_down) void mavik_mouse_button_down(float x, float y, int button) {
  (void)x, (void)y, (void)button;
  if (!alive) start_round();
}

static void step(void) {
  dir_x = next_x;
  dir_y = next_y;
  // Adding the board's size keeps the remainder from going negative: from column 0 leftwards, (0 -
  // 1 + 32) % 32 is 31.
  int head_x = (body_x[0] + dir_x + columns) % columns;
  int head_y = (body_y[0] + dir_y + rows) % rows;
  const int grows = head_x == seed_x && head_y == seed_y;
  if (!grows) --length;  // the tail moves away before the head arrives
  if (occupied(head_x, head_y)) {
    ++length;
    alive = 0;
    if (score > best) best = score;
    return;
  }
  // Copies from the tail end so that no cell is overwritten before it has moved on. A serpent of 4
  // that does not grow is at length 3 here and fills indices 3 to 1; one that grows fills 4 to 1
  // and ends at 5.
  for (int i = length; i > 0; --i) {
    body_x[i] = body_x[i - 1];
    body_y[i] = body_y[i - 1];
  }
  body_x[0] = head_x;
  body_y[0] = head_y;
  ++length;
  if (grows) {
    ++score;
    if (length < max_length - 1) place_seed();
  }
}

static char* number(char* out, int value) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value);
  while (n) *out++ = digits[--n];
  *out = 0;
  return out;
}

EXPORT(mavik_frame) int mavik_frame(void) {
  const double t = demo_seconds();
  const double interval = 0.14 - (score > 20 ? 20 : score) * 0.003;
  // Advances step_time by whole intervals, not to `t`, so the remainder counts towards the next
  // step and the pace does not depend on the frame rate. The interval shrinks from 0.14 s to 0.08
  // s at a score of 20.
  while (alive && t - step_time >= interval) {
    step_time += interval;
    step();
  }
  const float w = (float)draw_width(), h = (float)draw_height();
  const float top = 56;
  float cell = (w - 16) / columns;
  if ((h - top - 8) / rows < cell) cell = (h - top - 8) / rows;
  if (cell < 2) cell = 2;
  const float left = (w - cell * columns) / 2;

  draw_begin((colour){0.06f, 0.09f, 0.08f, 1});
  draw_rect(left, top, cell * columns, cell * rows, (colour){0.10f, 0.16f, 0.13f, 1});
  const float glow = 0.75f + 0.25f * demo_sin(t * 6);
  draw_rect(left + seed_x * cell + cell * 0.2f, top + seed_y * cell + cell * 0.2f, cell * 0.6f, cell * 0.6f,
            (colour){1, 0.8f * glow, 0.2f, 1});
  for (int i = 0; i < length; ++i) {
    const float k = (float)i / (float)length;
    const colour c = alive ? hsv(0.33f - 0.15f * k, 0.7f, 0.95f - 0.4f * k, 1) : (colour){0.6f, 0.2f, 0.2f, 1};
    draw_rect(left + body_x[i] * cell + 1, top + body_y[i] * cell + 1, cell - 2, cell - 2, c);
  }
  char text[48];
  char* end = number(text + 6, score);
  text[0] = 'S', text[1] = 'C', text[2] = 'O', text[3] = 'R', text[4] = 'E', text[5] = ' ';
  *end = 0;
  draw_text(left, 16, 3, text, (colour){0.8f, 1, 0.8f, 1});
  if (!alive) {
    draw_text(left + cell * 4, top + cell * rows / 2 - 20, 5, "BITTEN!", (colour){1, 0.9f, 0.9f, 1});
    draw_text(left + cell * 4, top + cell * rows / 2 + 30, 2, "SPACE OR CLICK TO PLAY AGAIN", (colour){1, 1, 1, 0.8f});
  }
  return draw_end();
}
