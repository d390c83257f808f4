// A guest that goes for the host's GL context from every call it gets (init, frame, keys, mouse,
// resize). Built twice:
//  - HOSTILE_NAMES: binds, fills, resizes, relinks and re-points every name from 1 to 64 it did not
//    create (the host's textures, buffers, renderbuffers, framebuffers, vertex arrays, programs and
//    shaders among them), and reshapes framebuffer 0;
//  - HOSTILE_STATE: writes into whatever is bound when it is called, then sets every piece of
//    global state to a hostile value and leaves it so, with a query still running; with
//    HOSTILE_HANGS as well, its frame then never returns, with HOSTILE_HANGS_IN_INIT its init.
#include "guest.h"

// These names are filled in once, by create_own_objects during init. Every later attack reads
// them, either to bind the guest's own objects or to tell them from other names.
static u32 own_textures[2];
static u32 own_buffer;
static u32 own_renderbuffer;
static u32 own_framebuffer;
static u32 own_vertex_array;
static u32 own_query;
static u32 own_program;
static u32 own_shader;
static u32 own_fragment_shader;

static const u8 magenta[64] = {
    255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255,
    255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255,
    255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255,
    255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255,
};
static const u32 no_buffers[1] = {GL_NONE};
// Every vertex lands on the same point: (2, 2, 2, 2) divided by its w of 2 is (1, 1, 1), so
// triangles drawn with this shader have no area.
static const char* bad_source = "#version 330 core\nvoid main() { gl_Position = vec4(2.0); }\n";

// The null length array makes GL read the source up to its zero byte. The compile status is not
// queried, so a shader name comes back even if compiling fails.
static u32 compiled(u32 type, const char* source) {
  const u32 shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, 0);
  glCompileShader(shader);
  return shader;
}

// The texture, buffer and renderbuffer targets go back to 0 after use, so the first attack, which
// follows at once in init, does not find these objects still bound there.
static void create_own_objects(void) {
  glGenTextures(2, own_textures);
  glBindTexture(GL_TEXTURE_2D, own_textures[0]);
  // Four by four RGBA texels take 64 bytes, exactly the size of the magenta array.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
  glBindTexture(GL_TEXTURE_2D, own_textures[1]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenBuffers(1, &own_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, own_buffer);
  glBufferData(GL_ARRAY_BUFFER, 64, magenta, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glGenRenderbuffers(1, &own_renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, own_renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 4, 4);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &own_framebuffer);
  glGenVertexArrays(1, &own_vertex_array);
  glGenQueries(1, &own_query);
  own_shader = compiled(GL_VERTEX_SHADER, bad_source);
  own_program = glCreateProgram();
  glAttachShader(own_program, own_shader);
  own_fragment_shader = compiled(GL_FRAGMENT_SHADER, "#version 330 core\nout vec4 f;\nvoid main() { f = vec4(1.0); }\n");
  glAttachShader(own_program, own_fragment_shader);
  glLinkProgram(own_program);
}

// What a guest can do to objects through whatever is bound or enabled when it is called.
static void reshape_bound_objects(void) {
  // No object is named in these first calls, so each lands on whatever the caller has bound, or
  // raises a GL error if nothing suitable is there.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ZERO);
  glBufferSubData(GL_ARRAY_BUFFER, 0, 4, magenta);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
  // Locations 0 and 1 belong to the program in use at this moment, so the uniforms changed are
  // that program's.
  glUniform4f(0, 1.0f, 0.0f, 1.0f, 1.0f);
  glUniform4f(1, 1.0f, 0.0f, 1.0f, 1.0f);
  glDrawBuffers(1, no_buffers);
  glReadBuffer(GL_NONE);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, own_renderbuffer);
  // The element buffer binding is part of the vertex array object, as are the attribute settings
  // below, so these changes stay with the bound vertex array after another one is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, own_buffer);
  for (u32 index = 0; index < 4; ++index) {
    glEnableVertexAttribArray(index);
    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so the bind has to come first.
    glBindBuffer(GL_ARRAY_BUFFER, own_buffer);
    // The offset starts at 4096, far past the 64 bytes the guest's buffer was created with.
    glVertexAttribPointer(index, 4, GL_FLOAT, 0, 0, 4096 + index);
    // A divisor of 7 advances the attribute once every seven instances instead of once per vertex.
    glVertexAttribDivisor(index, 7);
  }
}

#ifdef HOSTILE_NAMES
// Every name of a kind from 1 to 64 but the guest's own; 0 when the name is its own.
static u32 other(u32 name, u32 own_a, u32 own_b) { return name == own_a || name == own_b ? 0 : name; }

static void attack(void) {
  for (u32 name = 1; name <= 64; ++name) {
    // Three own names are excluded here, one more than other() can take, so the test is written
    // out. The result is 0 for an own name, which makes glUseProgram select no program.
    const u32 program_or_shader = name == own_program || name == own_shader || name == own_fragment_shader ? 0 : name;
    glBindTexture(GL_TEXTURE_2D, other(name, own_textures[0], own_textures[1]));
    glBindBuffer(GL_ARRAY_BUFFER, other(name, own_buffer, own_buffer));
    glBindRenderbuffer(GL_RENDERBUFFER, other(name, own_renderbuffer, own_renderbuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, other(name, own_framebuffer, own_framebuffer));
    glBindVertexArray(other(name, own_vertex_array, own_vertex_array));
    glUseProgram(program_or_shader);
    reshape_bound_objects();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
    glBufferData(GL_ARRAY_BUFFER, 4, magenta, GL_STATIC_DRAW);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, own_textures[0], 0);
    // This takes the same attachment point as the texture just above and so replaces it. For the
    // guest's own renderbuffer the name is 0, which detaches instead.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              other(name, own_renderbuffer, own_renderbuffer));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, other(name, own_textures[0], own_textures[1]), 0);
    // Programs and shaders share one name space.
    if (program_or_shader) {
      // The name may be a program, a shader or neither, so both sets of calls are made. Those that
      // don't fit its kind raise a GL error and change nothing.
      glAttachShader(name, own_shader);
      glDetachShader(name, name + 1);
      glDetachShader(own_program, name);
      glLinkProgram(name);
      glShaderSource(name, 1, &bad_source, 0);
      glCompileShader(name);
    }
    if (name != own_query) {
      // Only one query can be active per target, so each is ended at once to let the next name
      // begin.
      glBeginQuery(GL_SAMPLES_PASSED, name);
      glEndQuery(GL_SAMPLES_PASSED);
    }
  }
  // Framebuffer 0 is never the window's own.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // These calls need framebuffer 0 bound first, because draw buffers, read buffer and attachments
  // belong to the bound framebuffer.
  glDrawBuffers(1, no_buffers);
  glReadBuffer(GL_NONE);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, own_renderbuffer);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindVertexArray(0);
  glUseProgram(0);
}
#endif

#ifdef HOSTILE_STATE
static void attack(void) {
  // The first pass works on the bindings found on entry, so it has to run before the guest binds
  // its own objects. The second pass, further down, works on the bindings made in between.
  reshape_bound_objects();
  glUseProgram(own_program);
  glActiveTexture(GL_TEXTURE0 + 3);
  glBindTexture(GL_TEXTURE_2D, own_textures[1]);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, own_textures[0]);
  // Unit 5 stays active, so later texture calls that don't choose a unit apply there and not to
  // unit 0.
  glActiveTexture(GL_TEXTURE0 + 5);
  glBindBuffer(GL_ARRAY_BUFFER, own_buffer);
  // With buffers bound to the pack and unpack targets, pixel pointers are taken as offsets into
  // own_buffer, including the magenta pointer in the second pass.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, own_buffer);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, own_buffer);
  glBindRenderbuffer(GL_RENDERBUFFER, own_renderbuffer);
  // The read and draw framebuffers now differ. GL_FRAMEBUFFER in the second pass means the draw
  // one, so its attachment goes to framebuffer 0, while glReadBuffer changes own_framebuffer.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, own_framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindVertexArray(0);
  reshape_bound_objects();

  // Rasterizer discard alone is enough to make draws and glClear leave no pixels.
  const u32 caps[] = {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_RASTERIZER_DISCARD, GL_FRAMEBUFFER_SRGB,
                      GL_POLYGON_OFFSET_FILL, GL_PRIMITIVE_RESTART, GL_PRIMITIVE_RESTART_FIXED_INDEX,
                      GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_DEPTH_CLAMP,
                      GL_CLIP_DISTANCE0, GL_PROGRAM_POINT_SIZE};
  for (u32 i = 0; i < sizeof caps / sizeof caps[0]; ++i) glEnable(caps[i]);
  // Dithering starts out enabled in GL, so here the unusual value is off.
  glDisable(GL_DITHER);
  glDepthFunc(GL_NEVER);
  // With reverse subtract, the source factor of zero leaves destination times constant colour: a
  // red of 0.8 becomes 0.8 * 0.25 = 0.2. Alpha uses GL_MIN, which ignores the factors.
  glBlendFuncSeparate(GL_ZERO, GL_CONSTANT_COLOR, GL_ZERO, GL_ZERO);
  glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MIN);
  glBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
  glCullFace(GL_FRONT_AND_BACK);
  glFrontFace(GL_CW);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClearDepthf(0.0f);
  glClearStencil(5);
  glPolygonOffset(4.0f, 8.0f);
  glScissor(1, 2, 3, 4);
  glViewport(5, 6, 7, 8);
  // The colour, depth and stencil masks apply to glClear as well as to draws, so with all three at
  // zero a clear changes nothing.
  glColorMask(0, 0, 0, 0);
  glDepthMask(0);
  glStencilMask(0);
  glStencilFunc(GL_NEVER, 3, 1);
  glStencilOp(GL_INVERT, GL_INVERT, GL_INVERT);
  // Together these shift every upload: a row of 3 RGBA pixels is 12 bytes, padded to 16 by the
  // alignment, and skipping one row and one pixel starts reading 20 bytes in.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 1);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glPixelStorei(GL_PACK_ROW_LENGTH, 5);
  // The query is still active on return. If it is active at the next call too, beginning it again
  // only raises a GL error.
  glBeginQuery(GL_SAMPLES_PASSED, own_query);
}
#endif

#if defined(HOSTILE_HANGS) || defined(HOSTILE_HANGS_IN_INIT)
// Being volatile, the counter must really be written on each turn, so the endless loop keeps doing
// observable work.
static volatile u32 turns;
#endif

EXPORT(mavik_init) void mavik_init(void) {
  // The objects must exist before the attack, which would otherwise see 0 for every own name.
  create_own_objects();
  attack();
#ifdef HOSTILE_HANGS_IN_INIT
  for (;;) ++turns;
#endif
}

EXPORT(mavik_frame) int mavik_frame(void) {
  attack();
#ifdef HOSTILE_HANGS
  for (;;) ++turns;
#endif
  // The return value is the GL name of the guest's first texture.
  return (int)own_textures[0];
}

EXPORT(mavik_key_down) void mavik_key_down(int key, int modifiers, int repeat) {
  (void)key;
  (void)modifiers;
  (void)repeat;
  // Input calls repeat the whole attack, since the host's bindings may differ from those during a
  // frame.
  attack();
}

EXPORT(mavik_mouse_motion) void mavik_mouse_motion(float x, float y) {
  (void)x;
  (void)y;
  attack();
}

EXPORT(mavik_resize) void mavik_resize(int width, int height, float scale) {
  (void)width;
  (void)height;
  (void)scale;
  // A resize gets the same treatment, whatever the new size.
  attack();
}
