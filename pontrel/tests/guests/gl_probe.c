// The GL pass-through seen from a guest: object records, strings, framebuffer zero, booleans,
// buffer sizes, shader sources, legacy texture formats, its own pixel-store state, and GL state it
// leaves behind for the host to put right. Names the host checks are logged ("[game log] textures
// 1 2 3", "[game log] cube 4").
#include "guest.h"

static u32 textures[3];
static u32 cube;
static u32 program;
static u32 unpack_buffer;
static u32 own_framebuffer;
static u32 own_vertex_array;
static int frames;
static int returned_name = -1;

static void log_names(const char* what, int count, const u32* names) {
  char text[96];
  char* out = append_text(text, what);
  for (int i = 0; i < count; ++i) out = append_number(append_text(out, " "), names[i]);
  console_log(text);
}

static int get(u32 pname) {
  int value[4] = {-7, -7, -7, -7};
  glGetIntegerv(pname, value);
  return value[0];
}

// Leaves the state a careless guest leaves: its own bindings, scissor and culling on, colour and
// depth writes off, blend on.
static void leave_a_mess(void) {
  glBindFramebuffer(GL_FRAMEBUFFER, own_framebuffer);
  glBindVertexArray(own_vertex_array);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_CULL_FACE);
  glScissor(1, 2, 3, 4);
  glViewport(5, 6, 7, 8);
  glColorMask(0, 0, 0, 0);
  glDepthMask(0);
  glEnable(GL_BLEND);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
}

EXPORT(mavik_init) void mavik_init(void) {
  // The host asked for its 256-byte scratch buffer before init, so string queries work already.
  CHECK(first_allocation_size == 256);
  const char* version = glGetString(GL_VERSION);
  CHECK(version != 0 && version[0] != 0);
  glGenTextures(3, textures);
  glGenTextures(1, &cube);
  program = glCreateProgram();
  glGenFramebuffers(1, &own_framebuffer);
  glGenVertexArrays(1, &own_vertex_array);
  glGenBuffers(1, &unpack_buffer);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack_buffer);
  log_names("textures", 3, textures);
  log_names("cube", 1, &cube);
  leave_a_mess();
}

static void own_state(void) {
  // The guest's own settings from init are in place again in its next call, but for what a frame
  // starts with (culling off, masks on).
  CHECK(get(GL_BLEND) == 1);
  CHECK(get(GL_CULL_FACE) == 0);
  CHECK(get(GL_DEPTH_WRITEMASK) == 1);
  CHECK(get(GL_UNPACK_ALIGNMENT) == 1);
  CHECK((u32)get(GL_PIXEL_UNPACK_BUFFER_BINDING) == unpack_buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glDeleteBuffers(1, &unpack_buffer);
}

static void object_names(void) {
  u32 none[2] = {0, 0};
  glGenTextures(0, none);
  CHECK(none[0] == 0);
  glGenTextures(-1, none);
  CHECK(glGetError() == GL_INVALID_VALUE);
  // Names the guest never created (the host's among them) are not deleted.
  u32 others[64];
  int n = 0;
  for (u32 name = 1; name <= 64; ++name) {
    if (name != textures[0] && name != textures[1] && name != textures[2] && name != cube) others[n++] = name;
  }
  glDeleteTextures(n, others);
  glDeleteProgram(program + 1000);
}

static void strings(void) {
  const char* version = glGetString(GL_VERSION);
  CHECK(version != 0 && version[0] != 0);
  const char* unknown = glGetString(0xBAD);
  CHECK(unknown == version && unknown[0] == 0);
  glGetError();
  CHECK(glGetStringi(GL_EXTENSIONS, 0) == version);
  CHECK(glGetStringi(GL_EXTENSIONS, 1000000) == version && version[0] == 0);
  glGetError();
}

static void framebuffer_zero(void) {
  u32 framebuffer = 0;
  u32 colour[2];
  glGenFramebuffers(1, &framebuffer);
  glGenTextures(2, colour);
  glBindTexture(GL_TEXTURE_2D, colour[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
  glBindTexture(GL_TEXTURE_2D, colour[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  CHECK(get(GL_FRAMEBUFFER_BINDING) == 0);  // no substitute yet
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, colour[1], 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  CHECK(get(GL_FRAMEBUFFER_BINDING) == 0);  // neither attachment sets the substitute
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour[0], 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  CHECK((u32)get(GL_FRAMEBUFFER_BINDING) == framebuffer);
  // Deleting the substitute ends the substitution.
  glDeleteFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  CHECK(get(GL_FRAMEBUFFER_BINDING) == 0);
  glDeleteTextures(2, colour);
}

static void booleans(void) {
  glDepthMask(256);
  CHECK(get(GL_DEPTH_WRITEMASK) == 0);
  glDepthMask(1);
  CHECK(get(GL_DEPTH_WRITEMASK) == 1);
  glColorMask(256, 1, 1, 1);
  int mask[4];
  glGetIntegerv(GL_COLOR_WRITEMASK, mask);
  CHECK(mask[0] == 0 && mask[1] == 1 && mask[3] == 1);
  glColorMask(1, 1, 1, 1);
  // glGetIntegerv writes all four values of GL_VIEWPORT and nothing after them.
  int viewport[5] = {0, 0, 0, 0, 1234};
  glGetIntegerv(GL_VIEWPORT, viewport);
  CHECK(viewport[4] == 1234);
}

// A query GL refuses raises its error and writes nothing, so the guest's memory is not touched.
static void refused_queries(void) {
  int values[4] = {0x77777777, 0x77777777, 0x77777777, 0x77777777};
  glGetIntegerv(0xBAD, values);
  CHECK(glGetError() == GL_INVALID_ENUM);
  const u32 shader = glCreateShader(GL_VERTEX_SHADER);
  glGetShaderiv(shader, 0xBAD, values + 1);
  CHECK(glGetError() == GL_INVALID_ENUM);
  glGetProgramiv(program, 0xBAD, values + 2);
  CHECK(glGetError() == GL_INVALID_ENUM);
  glDeleteShader(shader);
  for (int i = 0; i < 4; ++i) CHECK(values[i] == 0x77777777);
}

static void buffer_sizes(void) {
  u32 buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  // The size is sign-extended: -1 reaches GL as a negative size, which it refuses.
  glBufferData(GL_ARRAY_BUFFER, -1, 0, GL_STATIC_DRAW);
  CHECK(glGetError() == GL_INVALID_VALUE);
  glBufferData(GL_ARRAY_BUFFER, 16, 0, GL_STATIC_DRAW);  // data 0: storage without contents
  CHECK(glGetError() == 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
}

static void shader_sources(void) {
  const u32 shader = glCreateShader(GL_VERTEX_SHADER);
  const char* parts[2] = {"void main() ", "{}xx"};
  const int lengths[2] = {-1, 2};  // the first part ends at its zero byte, the second after 2 bytes
  glShaderSource(shader, 2, parts, lengths);
  int length = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  CHECK(length == 15);  // "void main() {}" and the terminating zero
  const char* whole[2] = {"void main() ", "{}"};
  glShaderSource(shader, 2, whole, 0);  // no length array: every part ends at its zero byte
  length = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
  CHECK(length == 15);
  glDeleteShader(shader);
}

static void legacy_formats(void) {
  static const u8 pixels[16] = {0};
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
  CHECK(glGetError() == 0);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
  glGetError();  // not translated: GL refuses the legacy format
  glBindTexture(GL_TEXTURE_2D, textures[2]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
  CHECK(glGetError() == 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // A cube-map face takes its swizzle on the cube map itself.
  glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
  glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
  CHECK(glGetError() == 0);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

EXPORT(mavik_frame) int mavik_frame(void) {
  if (frames++ == 0) {
    while (glGetError() != 0) {
    }
    own_state();
    object_names();
    strings();
    framebuffer_zero();
    booleans();
    refused_queries();
    buffer_sizes();
    shader_sources();
    legacy_formats();
  }
  leave_a_mess();
  if (check_failures) return check_result();
  return returned_name >= 0 ? returned_name : (int)textures[0];
}

// Lists longer than any fixed buffer: logs the count, its last value and the value after it.
static void compressed_formats(void) {
  static int formats[1024];
  int count = -7;
  glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
  if (count < 0 || count >= 1024) {
    console_log("formats out of range");
    return;
  }
  for (int i = 0; i < 1024; ++i) formats[i] = -7;
  glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
  const long long values[3] = {count, count > 0 ? formats[count - 1] : 0, formats[count]};
  char text[64];
  char* out = append_text(text, "formats");
  for (int i = 0; i < 3; ++i) out = append_number(append_text(out, " "), values[i]);
  console_log(text);
}

// Logs the renderer string's length and its last character.
static void renderer(void) {
  const char* text = glGetString(GL_RENDERER);
  const size_t length = strlen(text);
  char line[64];
  char* out = append_number(append_text(line, "renderer "), (long long)length);
  *out++ = ' ';
  *out++ = length ? text[length - 1] : '-';
  *out = 0;
  console_log(line);
}

// Key 1 names the texture the next frames return; key 3 queries the compressed formats, key 4 the
// renderer string.
EXPORT(mavik_key_down) void mavik_key_down(int key, int name, int repeat) {
  (void)repeat;
  if (key == 1) returned_name = name;
  if (key == 3) compressed_formats();
  if (key == 4) renderer();
  leave_a_mess();
}

EXPORT(mavik_resize) void mavik_resize(int width, int height, float scale) {
  (void)width;
  (void)height;
  (void)scale;
  leave_a_mess();
}
