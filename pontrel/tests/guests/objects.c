// The object table and the environment's fixed answers, checked from inside a guest.
#include "guest.h"

// Compares a field's text through the copy js_field makes, which is freed afterwards. The length
// is checked against the 64-byte buffer before unwrapping, and the comparison uses that length
// because no terminator is relied on.
static int field_text_is(int object, const char* name, const char* expected) {
  const int copy = js_field(object, name, strlen(name));
  char text[64];
  const int length = js_string_length(copy);
  if (length < 0 || length >= (int)sizeof text) return 0;
  js_unwrap_to_str(copy, text, sizeof text);
  js_free_object(copy);
  return length == (int)strlen(expected) && bytes_equal(text, expected, (size_t)length);
}

// Stores the text in field "n", replacing the last one, and reads it back as a number, so the
// host's parsing is what gets tested.
static u32 u32_of(int object, const char* text) {
  js_set_field_string(object, "n", 1, text, strlen(text));
  return js_field_u32(object, "n", 1);
}

static float f32_of(int object, const char* text) {
  js_set_field_string(object, "n", 1, text, strlen(text));
  return js_field_f32(object, "n", 1);
}

static void ids(void) {
  // A new guest's ids count from 0; freeing does not give an id back.
  CHECK(js_create_object() == 0);
  CHECK(js_create_string("x", 1) == 1);
  js_free_object(0);
  // Freeing the same id twice must do no harm, and the next string still gets 2.
  js_free_object(0);
  CHECK(js_create_string("y", 1) == 2);
  // Setting a field on an id that is not in the table creates nothing.
  js_set_field_u32(77, "a", 1, 1);
  // The id is 3, so the write to 77 used none up.
  CHECK(js_create_object() == 3);
}

static void kinds_and_lengths(void) {
  // The euro sign is one character but three UTF-8 bytes, and lengths count bytes.
  const int euro = js_create_string("\xe2\x82\xac", 3);
  CHECK(js_buf_length(euro) == 3);
  CHECK(js_field(euro, "a", 1) == -2);
  CHECK(js_have_field(euro, "a", 1) == 0);
  const int byte = js_create_buffer("\xff", 1);
  // As text, the invalid byte is replaced by U+FFFD, which takes three bytes; the buffer itself
  // keeps its single byte.
  CHECK(js_string_length(byte) == 3);  // U+FFFD
  CHECK(js_buf_length(byte) == 1);
  CHECK(js_field(byte, "a", 1) == -2);

  const int five = js_create_string("hello", 5);
  char out[5] = {'.', '.', '.', '.', '.'};
  js_unwrap_to_str(five, out, 2);
  // The third dot survives, so the copy stops at the given length and adds no zero byte.
  CHECK(out[0] == 'h' && out[1] == 'e' && out[2] == '.');

  const int object = js_create_object();
  CHECK(js_string_length(object) == 0 && js_buf_length(object) == 0);
  CHECK(js_string_length(12345) == 0);
}

static void numbers(void) {
  const int object = js_create_object();
  js_set_field_u32(object, "u", 1, 0xffffffffu);
  CHECK(js_field_u32(object, "u", 1) == 0xffffffffu);
  CHECK(field_text_is(object, "u", "4294967295"));
  CHECK(u32_of(object, "007") == 7);
  CHECK(u32_of(object, "+7") == 7);
  CHECK(u32_of(object, "-0") == 0);
  CHECK(u32_of(object, "7.0") == 0);
  CHECK(u32_of(object, "") == 0);
  // This is one more than the largest u32; it reads as 0 and is neither wrapped nor clamped.
  CHECK(u32_of(object, "4294967296") == 0);

  js_set_field_f32(object, "f", 1, 2.0f);
  CHECK(field_text_is(object, "f", "2"));
  js_set_field_f32(object, "f", 1, 0.1f);
  CHECK(field_text_is(object, "f", "0.1"));
  js_set_field_f32(object, "f", 1, 1e20f);
  // Large floats are written out in full, without an exponent, though the parser accepts one in
  // "1e3".
  CHECK(field_text_is(object, "f", "100000000000000000000"));
  CHECK(f32_of(object, "1e3") == 1000.0f);
  CHECK(f32_of(object, " 1") == 0.0f);
  CHECK(f32_of(object, "INF") == __builtin_inff());
  CHECK(js_field_f32(object, "missing", 7) == 0.0f);
}

static void field_copies(void) {
  const int object = js_create_object();
  js_set_field_string(object, "k", 1, "one", 3);
  const int first = js_field(object, "k", 1);
  js_set_field_string(object, "k", 1, "two", 3);
  const int second = js_field(object, "k", 1);
  // Each read gives a new id, and the first copy must keep "one" after the field changes to "two".
  CHECK(first != second);
  char text[3];
  js_unwrap_to_str(first, text, 3);
  CHECK(bytes_equal(text, "one", 3));
  js_unwrap_to_str(second, text, 3);
  CHECK(bytes_equal(text, "two", 3));
}

static void fixed_answers(void) {
  CHECK(isKeyDown(65) == 0 && isKeyPressed(65) == 0);
  CHECK(fs_get_buffer_size(7) == -1);
  CHECK(try_recv_game_message() == -2);
  const int message = js_create_string("bye", 3);
  send_game_message(message);
  // Sending consumes the message, so its id then answers like an empty one.
  CHECK(js_buf_length(message) == 0);
  const int r = host_rand();
  CHECK(r >= 0 && r < 1000000000);
  const double a = now();
  const double b = now();
  // The clock counts seconds since 1970 and must not run backwards between two calls.
  CHECK(a > 1.6e9 && b >= a);
  sapp_set_cursor_grab(1);
  sapp_set_fullscreen(1);
  sapp_set_window_size(10, 10);
}

EXPORT(mavik_init) void mavik_init(void) {}

EXPORT(mavik_frame) int mavik_frame(void) {
  // This has to run first, as it expects the very first ids. For the same reason the checks hold
  // only on a guest's first frame.
  ids();
  kinds_and_lengths();
  numbers();
  field_copies();
  fixed_answers();
  return check_result();
}
