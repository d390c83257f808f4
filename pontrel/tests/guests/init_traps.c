// Creates two textures and a shader in its init, logs their names, then traps.
#include "guest.h"

EXPORT(mavik_init) void mavik_init(void) {
  u32 textures[2];
  glGenTextures(2, textures);
  const u32 shader = glCreateShader(GL_VERTEX_SHADER);
  char text[64];
  char* out = append_number(append_text(text, "created "), textures[0]);
  out = append_number(append_text(out, " "), textures[1]);
  append_number(append_text(out, " "), shader);
  console_log(text);
  __builtin_trap();
}

EXPORT(mavik_frame) int mavik_frame(void) { return -1; }
