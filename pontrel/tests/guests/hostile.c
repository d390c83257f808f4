// Calls every kind of import that takes a pointer with spans that do not lie inside its memory: at
// the end, across the end, overflowing 32 bits, and an impossible length; and with invalid UTF-8.
// It checks the neutral answers itself; the host must neither read nor write outside the memory.
#include "guest.h"

static u8* top(u32 back) { return (u8*)(memory_size() - back); }

struct Span {
  u32 ptr;
  u32 len;
};

static struct Span bad_spans[4];

static void make_bad_spans(void) {
  const u32 m = memory_size();
  bad_spans[0] = (struct Span){m, 1};                  // starts at the end
  bad_spans[1] = (struct Span){m - 1, 2};              // runs past the end
  bad_spans[2] = (struct Span){0xfffffff0u, 0x20u};    // wraps around in 32 bits
  bad_spans[3] = (struct Span){0, 0xffffffffu};        // longer than any memory
}

static void environment_spans(void) {
  for (int i = 0; i < 4; ++i) {
    const char* p = (const char*)bad_spans[i].ptr;
    const u32 n = bad_spans[i].len;
    sapp_set_cursor(p, n);
    sapp_set_clipboard(p, n);
    CHECK(sapp_set_clipboard_checked(p, n) == 0);
    fs_take_buffer(0, (void*)p, n);
    const int text = js_create_string(p, n);
    CHECK(js_string_length(text) == 0);
    const int buffer = js_create_buffer(p, n);
    CHECK(js_buf_length(buffer) == 0);
    const int object = js_create_object();
    js_set_field_string(object, "name", 4, p, n);
    CHECK(!js_have_field(object, "name", 4));
    js_set_field_u32(object, p, n, 7);
    js_set_field_f32(object, p, n, 1.0f);
    js_set_field_string(object, "a", 1, "b", 1);
    CHECK(js_have_field(object, p, n) == 0);
    CHECK(js_field(object, p, n) == -2);
    CHECK(js_field_u32(object, p, n) == 0);
    CHECK(js_field_f32(object, p, n) == 0.0f);
  }
  // Console texts outside the memory, or without a zero byte before its end, write nothing.
  console_log((const char*)memory_size());
  memset(top(4), 'x', 4);
  console_log((const char*)top(4));

  // Copy-outs that would cross the end write nothing; one that ends exactly at the end is fine.
  const int five = js_create_string("12345", 5);
  top(1)[0] = 0x5a;
  js_unwrap_to_str(five, top(1), 5);
  js_unwrap_to_buf(five, top(1), 5);
  CHECK(top(1)[0] == 0x5a);
  js_unwrap_to_str(five, top(2), 2);
  CHECK(top(2)[0] == '1' && top(2)[1] == '2');
}

static void invalid_utf8(void) {
  sapp_set_cursor("\xff", 1);
  CHECK(sapp_set_clipboard_checked("ab\xe2\x82", 4) == 0);
  CHECK(js_string_length(js_create_string("\xff", 1)) == 3);  // one U+FFFD
  console_log("a\xff" "b");
}

static void gl_spans(void) {
  const u32 m = memory_size();
  glGenTextures(4, (u32*)(m - 8));
  glDeleteTextures(1, (const u32*)m);
  CHECK(glGetError() == 0);  // nothing reached GL

  // GL_VIEWPORT has four values: eight bytes before the end are not enough room.
  memset(top(8), 0x77, 8);
  glGetIntegerv(GL_VIEWPORT, (int*)top(8));
  CHECK(top(8)[0] == 0x77 && top(1)[0] == 0x77);
  glGetIntegerv(GL_VIEWPORT, (int*)top(16));
  CHECK(((int*)top(16))[2] == canvas_width());

  const u32 shader = glCreateShader(GL_VERTEX_SHADER);
  const char* far = (const char*)(m - 2);
  glShaderSource(shader, 1, (const char* const*)(m - 2), 0);
  memset(top(4), 'x', 4);
  glShaderSource(shader, 1, &far, 0);  // a string with no zero byte before the end
  const char* source = "void main() {}";
  const int too_long = 0x7fffffff;
  glShaderSource(shader, 1, &source, &too_long);
  int length = -1;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  CHECK(length == 0);
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, (int*)(m - 2));
  glGetShaderInfoLog(shader, 100, 0, (char*)(m - 10));
  glGetShaderInfoLog(shader, 10, (int*)(m - 2), (char*)16);

  const u32 program = glCreateProgram();
  memset(top(3), 'u', 3);
  CHECK(glGetUniformLocation(program, (const char*)top(3)) == -1);
  CHECK(glGetUniformLocation(program, (const char*)m) == -1);
  glUniform4fv(0, 2, (const float*)top(16));

  glBufferData(GL_ARRAY_BUFFER, 0x7fffffff, (const void*)16, GL_STATIC_DRAW);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, top(100));
  glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, top(10));
  CHECK(glGetError() == 0);
  glDeleteShader(shader);
  glDeleteProgram(program);
}

EXPORT(mavik_init) void mavik_init(void) { make_bad_spans(); }

EXPORT(mavik_frame) int mavik_frame(void) {
  environment_spans();
  invalid_utf8();
  gl_spans();
  return check_result();
}
