#include "draw.h"

#ifndef GL_SRC_ALPHA
#define GL_SRC_ALPHA 0x0302
#endif
#ifndef GL_ONE_MINUS_SRC_ALPHA
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#endif
#ifndef GL_ONE
#define GL_ONE 1
#endif
#ifndef GL_DYNAMIC_DRAW
#define GL_DYNAMIC_DRAW 0x88E8
#endif
#ifndef GL_LINEAR
#define GL_LINEAR 0x2601
#endif

// Each vertex: position in pixels (x, y), then the colour (r, g, b, a).
enum { floats_per_vertex = 6, max_rects = 6000 };
// The longest side of the drawing's texture, in pixels.
enum { max_side = 4096 };

static const char* vertex_source =
    "#version 330 core\n"
    "layout(location = 0) in vec2 position;\n"
    "layout(location = 1) in vec4 colour;\n"
    "uniform vec4 surface;\n"
    "out vec4 tint;\n"
    "void main() {\n"
    "  tint = colour;\n"
    "  gl_Position = vec4(position.x / surface.x * 2.0 - 1.0, 1.0 - position.y / surface.y * 2.0, 0.0, 1.0);\n"
    "}\n";
static const char* fragment_source =
    "#version 330 core\n"
    "in vec4 tint;\n"
    "out vec4 fragment;\n"
    "void main() { fragment = tint; }\n";

static float vertices[max_rects * 6 * floats_per_vertex];
static int vertex_count;
static u32 program;
static u32 vertex_array;
static u32 vertex_buffer;
static u32 texture;
static u32 framebuffer;
static int surface_location;
static int width = 1;
static int height = 1;
static float scale = 1;

static u32 shader(u32 type, const char* source) {
  const u32 s = glCreateShader(type);
  const int length = -1;
  glShaderSource(s, 1, &source, &length);
  glCompileShader(s);
  int compiled = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &compiled);
  if (!compiled) {
    char log[512];
    glGetShaderInfoLog(s, sizeof log, 0, log);
    log[511] = 0;
    console_error(log);
  }
  return s;
}

// The picture is opaque: a surface format without alpha says so, and the host then draws it
// without blending it over what lies below.
#define SURFACE_FORMAT 0x8051  // GL_RGB8
#define SURFACE_LAYOUT 0x1907  // GL_RGB

static void make_surface(void) {
  if (texture) glDeleteTextures(1, &texture);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, SURFACE_FORMAT, width, height, 0, SURFACE_LAYOUT, GL_UNSIGNED_BYTE, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (!framebuffer) glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

// The drawing's size for a canvas of `canvas_w` x `canvas_h` pixels: the canvas's own, or, where
// a side is longer than the texture's limit, the canvas scaled down by one factor on both axes.
// The host stretches the drawing over the whole canvas, so one factor keeps the picture's shape.
static void fit_canvas(int canvas_w, int canvas_h) {
  if (canvas_w < 1) canvas_w = 1;
  if (canvas_h < 1) canvas_h = 1;
  const int longest = canvas_w > canvas_h ? canvas_w : canvas_h;
  scale = longest > max_side ? (float)max_side / (float)longest : 1.0f;
  width = longest > max_side ? (int)((double)canvas_w * max_side / longest + 0.5) : canvas_w;
  height = longest > max_side ? (int)((double)canvas_h * max_side / longest + 0.5) : canvas_h;
  if (width < 1) width = 1;
  if (height < 1) height = 1;
}

void draw_init(void) {
  fit_canvas(canvas_width(), canvas_height());
  program = glCreateProgram();
  const u32 vs = shader(GL_VERTEX_SHADER, vertex_source);
  const u32 fs = shader(GL_FRAGMENT_SHADER, fragment_source);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  surface_location = glGetUniformLocation(program, "surface");

  glGenVertexArrays(1, &vertex_array);
  glBindVertexArray(vertex_array);
  glGenBuffers(1, &vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
  glVertexAttribPointer(0, 2, GL_FLOAT, 0, floats_per_vertex * 4, 0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 4, GL_FLOAT, 0, floats_per_vertex * 4, 8);
  glEnableVertexAttribArray(1);
  make_surface();
}

void draw_resize(int canvas_w, int canvas_h) {
  const int old_width = width, old_height = height;
  fit_canvas(canvas_w, canvas_h);
  if (width != old_width || height != old_height) make_surface();
}

int draw_width(void) { return width; }
int draw_height(void) { return height; }
float draw_scale(void) { return scale; }

static colour clear_colour;

void draw_begin(colour background) {
  vertex_count = 0;
  clear_colour = background;
}

static void vertex(float x, float y, colour c) {
  float* v = &vertices[vertex_count++ * floats_per_vertex];
  v[0] = x;
  v[1] = y;
  v[2] = c.r;
  v[3] = c.g;
  v[4] = c.b;
  v[5] = c.a;
}

void draw_rect(float x, float y, float w, float h, colour c) {
  if (vertex_count + 6 > max_rects * 6 || w <= 0 || h <= 0) return;
  vertex(x, y, c);
  vertex(x + w, y, c);
  vertex(x, y + h, c);
  vertex(x + w, y, c);
  vertex(x + w, y + h, c);
  vertex(x, y + h, c);
}

int draw_end(void) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear_colour.r, clear_colour.g, clear_colour.b, clear_colour.a);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(program);
  glUniform4f(surface_location, (float)width, (float)height, 0.0f, 0.0f);
  glBindVertexArray(vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, vertex_count * floats_per_vertex * 4, vertices, GL_DYNAMIC_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, vertex_count);
  glDisable(GL_BLEND);
  return (int)texture;
}

// Rows of five dots, top row first, the leftmost dot in bit 4.
static const u8 glyphs[][7] = {
    {14, 17, 17, 31, 17, 17, 17},  // A
    {30, 17, 17, 30, 17, 17, 30},  // B
    {14, 17, 16, 16, 16, 17, 14},  // C
    {30, 17, 17, 17, 17, 17, 30},  // D
    {31, 16, 16, 30, 16, 16, 31},  // E
    {31, 16, 16, 30, 16, 16, 16},  // F
    {14, 17, 16, 23, 17, 17, 15},  // G
    {17, 17, 17, 31, 17, 17, 17},  // H
    {14, 4, 4, 4, 4, 4, 14},       // I
    {7, 2, 2, 2, 2, 18, 12},       // J
    {17, 18, 20, 24, 20, 18, 17},  // K
    {16, 16, 16, 16, 16, 16, 31},  // L
    {17, 27, 21, 21, 17, 17, 17},  // M
    {17, 17, 25, 21, 19, 17, 17},  // N
    {14, 17, 17, 17, 17, 17, 14},  // O
    {30, 17, 17, 30, 16, 16, 16},  // P
    {14, 17, 17, 17, 21, 18, 13},  // Q
    {30, 17, 17, 30, 20, 18, 17},  // R
    {15, 16, 16, 14, 1, 1, 30},    // S
    {31, 4, 4, 4, 4, 4, 4},        // T
    {17, 17, 17, 17, 17, 17, 14},  // U
    {17, 17, 17, 17, 17, 10, 4},   // V
    {17, 17, 17, 21, 21, 21, 10},  // W
    {17, 17, 10, 4, 10, 17, 17},   // X
    {17, 17, 10, 4, 4, 4, 4},      // Y
    {31, 1, 2, 4, 8, 16, 31},      // Z
    {14, 17, 19, 21, 25, 17, 14},  // 0
    {4, 12, 4, 4, 4, 4, 14},       // 1
    {14, 17, 1, 2, 4, 8, 31},      // 2
    {31, 2, 4, 2, 1, 17, 14},      // 3
    {2, 6, 10, 18, 31, 2, 2},      // 4
    {31, 16, 30, 1, 1, 17, 14},    // 5
    {6, 8, 16, 30, 17, 17, 14},    // 6
    {31, 1, 2, 4, 8, 8, 8},        // 7
    {14, 17, 17, 14, 17, 17, 14},  // 8
    {14, 17, 17, 15, 1, 2, 12},    // 9
    {0, 0, 0, 0, 0, 12, 12},       // .
    {0, 12, 12, 0, 12, 12, 0},     // :
    {4, 4, 4, 4, 4, 0, 4},         // !
    {14, 17, 1, 2, 4, 0, 4},       // ?
    {0, 0, 0, 31, 0, 0, 0},        // -
    {0, 0, 0, 0, 12, 4, 8},        // ,
    {10, 31, 31, 31, 14, 4, 0},    // heart, drawn for any other character
};

static int glyph_index(char ch) {
  if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= '0' && ch <= '9') return 26 + ch - '0';
  switch (ch) {
    case '.': return 36;
    case ':': return 37;
    case '!': return 38;
    case '?': return 39;
    case '-': return 40;
    case ',': return 41;
    default: return 42;
  }
}

float draw_glyph(float x, float y, float size, char ch, colour c) {
  if (ch == ' ') return size * 6;
  const u8* rows = glyphs[glyph_index(ch)];
  for (int row = 0; row < 7; ++row) {
    for (int column = 0; column < 5; ++column) {
      if (rows[row] & (16 >> column)) draw_rect(x + column * size, y + row * size, size, size, c);
    }
  }
  return size * 6;
}

float draw_text(float x, float y, float size, const char* text, colour c) {
  while (*text) x += draw_glyph(x, y, size, *text++, c);
  return x;
}

static double start_time;
static demo_generator generator;

void demo_start(void) {
  start_time = now();
  // The seed is the wall clock: the bits of `now` (the seconds, to about a quarter of a microsecond),
  // and over their high half (sign, exponent and the top of the seconds, alike from one start to
  // the next for minutes) the nanoseconds within the second from the host's `rand`.
  union {
    double seconds;
    uint64_t bits;
  } clock = {start_time};
  demo_generator_seed(&generator, clock.bits ^ ((uint64_t)(u32)host_rand() << 32));
}

double demo_seconds(void) { return now() - start_time; }

float demo_random(void) { return demo_generator_unit(&generator); }

colour hsv(float h, float s, float v, float a) {
  h -= (float)(int)h;
  if (h < 0) h += 1;
  const float sector = h * 6;
  const int i = (int)sector;
  const float f = sector - (float)i;
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i % 6) {
    case 0: return (colour){v, t, p, a};
    case 1: return (colour){q, v, p, a};
    case 2: return (colour){p, v, t, a};
    case 3: return (colour){p, q, v, a};
    case 4: return (colour){t, p, v, a};
    default: return (colour){v, p, q, a};
  }
}
