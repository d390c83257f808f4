// Ember Fountain: sparks rise from the pointer and fall back under gravity. Click for a burst, hold
// the button for a stream, press 1 to 5 for another palette and Space to calm the fountain.
#include "draw.h"

// Runs a particle fountain on a fixed ring of sparks. Pointer, button and key handlers leave their
// settings in static variables, and a button press also emits 300 sparks at once; mavik_frame then
// emits more, moves and draws the live sparks in one pass and returns the texture. mavik_init
// starts the clock and seeds the random numbers, so it has to come first.
enum { max_sparks = 2500 };

typedef struct {
  float x, y, vx, vy, life, hue;
} spark;

static spark sparks[max_sparks];
static int next_spark;
static float pointer_x = -1, pointer_y = -1;
static int button_held;
static float palette = 0.05f;
static float spread = 1;
static double last_time;

// Takes the next slot whether or not its spark still burns, so a full ring loses its oldest spark.
// Screen y grows downwards, so -1.5708 points up; a spread of 1 lets the angle stray 0.8 radians
// to either side, 0.25 only 0.2.
static void emit(float x, float y, float speed) {
  spark* s = &sparks[next_spark];
  next_spark = (next_spark + 1) % max_sparks;
  const float angle = -1.5708f + (demo_random() - 0.5f) * spread * 1.6f;
  const float v = speed * (0.5f + demo_random());
  s->x = x;
  s->y = y;
  s->vx = demo_cos(angle) * v;
  s->vy = demo_sin(angle) * v;
  s->life = 1;
  s->hue = palette + demo_random() * 0.12f;
}

EXPORT(mavik_init) void mavik_init(void) {
  draw_init();
  demo_start();
}

EXPORT(mavik_resize) void mavik_resize(int width, int height, float scale) {
  (void)scale;
  draw_resize(width, height);
}

EXPORT(mavik_mouse_motion) void mavik_mouse_motion(float x, float y) {
  pointer_x = x * draw_scale();
  pointer_y = y * draw_scale();
}

EXPORT(mavik_mouse_button_down) void mavik_mouse_button_down(float x, float y, int button) {
  (void)button;
  button_held = 1;
  for (int i = 0; i < 300; ++i) emit(x * draw_scale(), y * draw_scale(), 420);
}

EXPORT(mavik_mouse_button_up) void mavik_mouse_button_up(float x, float y, int button) {
  (void)x, (void)y, (void)button;
  button_held = 0;
}

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  (void)modifiers, (void)repeat;
  if (key >= '1' && key <= '5') palette = (float)(key - '1') * 0.2f + 0.05f;
  if (key == ' ') spread = spread > 0.5f ? 0.25f : 1;
}

EXPORT(mavik_frame) int mavik_frame(void) {
  const double t = demo_seconds();
  float dt = (float)(t - last_time);
  last_time = t;
  // Caps the step after a stall, and also when the clock was set back, so that sparks neither leap
  // nor run backwards.
  if (dt > 0.05f || dt < 0) dt = 0.05f;
  const float w = (float)draw_width(), h = (float)draw_height();
  float source_x = pointer_x, source_y = pointer_y;
  if (source_x < 0) {  // no pointer yet: the fountain wanders along the bottom
    source_x = w * (0.5f + 0.3f * demo_sin(t * 0.7));
    source_y = h * 0.85f;
  }
  // A spark lives 1 / 0.45, about 2.2 s. At 60 frames a second, 60 a frame refill the 2500 slots
  // in 42 frames, cutting sparks short; 18 a frame take 139 frames, just longer than a life.
  const int per_frame = button_held ? 60 : 18;
  for (int i = 0; i < per_frame; ++i) emit(source_x, source_y, 260);

  draw_begin((colour){0.05f, 0.03f, 0.10f, 1});
  for (int band = 0; band < 16; ++band) {  // a dusk sky
    const float k = (float)band / 16;
    draw_rect(0, h * k, w, h / 16 + 1, (colour){0.10f + 0.18f * k, 0.05f + 0.04f * k, 0.18f - 0.06f * k, 1});
  }
  for (int i = 0; i < max_sparks; ++i) {
    spark* s = &sparks[i];
    if (s->life <= 0) continue;
    s->vy += 380 * dt;
    s->x += s->vx * dt;
    s->y += s->vy * dt;
    s->life -= dt * 0.45f;
    if (s->y > h) {
      s->y = h;
      s->vy *= -0.35f;
    }
    const float size = 2 + 4 * s->life;
    draw_rect(s->x - size / 2, s->y - size / 2, size, size, hsv(s->hue, 0.8f, 1, s->life));
  }
  draw_text(16, 16, 3, "EMBER FOUNTAIN", (colour){1, 0.85f, 0.6f, 0.9f});
  draw_text(16, 44, 2, "CLICK: BURST   1-5: COLOUR   SPACE: CALM", (colour){1, 1, 1, 0.6f});
  return draw_end();
}
