// Drawing for the demo experiences: coloured rectangles in window pixels, batched into one vertex
// buffer and drawn into the guest's own texture, which mavik_frame hands to the host.
#pragma once

#include "demo_math.h"
#include "demo_random.h"
#include "guest.h"

typedef struct {
  float r, g, b, a;
} colour;

// Sets up the shader, buffers and a texture of the canvas's size, or, for a canvas with a side
// longer than 4096 pixels, of the canvas's shape scaled down to fit 4096 x 4096.
void draw_init(void);
// Follows a new canvas size (mavik_resize).
void draw_resize(int canvas_width, int canvas_height);
// The drawing's size, in the pixels the draw functions take.
int draw_width(void);
int draw_height(void);
// Drawing pixels per canvas pixel: 1, or less where the canvas is larger than the drawing. Pointer
// positions arrive in canvas pixels.
float draw_scale(void);
// Starts a frame cleared to `background`.
void draw_begin(colour background);
void draw_rect(float x, float y, float w, float h, colour c);
// A 5 x 7 block glyph for A-Z, 0-9 and a few marks, each dot `size` pixels wide; returns the advance.
float draw_glyph(float x, float y, float size, char ch, colour c);
float draw_text(float x, float y, float size, const char* text, colour c);
// Draws what was batched; returns the texture to show.
int draw_end(void);

// Starts the experience's clock and seeds its random numbers from the wall clock (mavik_init).
void demo_start(void);
// Seconds since demo_start. The host's clock counts from 1970: billions of seconds, of which
// a float keeps steps of minutes. The difference is taken in double precision before any narrowing.
double demo_seconds(void);
// The next of the experience's random numbers, uniform in [0, 1) and independent of the ones
// before. The host's `rand` is no such source: it is the nanoseconds of the wall clock within its
// second, nearly the same for two calls a moment apart.
float demo_random(void);
colour hsv(float h, float s, float v, float a);
