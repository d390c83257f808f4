// Draws a red triangle on blue into a 64 x 64 texture and returns the texture. Like a game built for
// the window's own framebuffer, it binds framebuffer 0 to draw: the host substitutes the
// framebuffer that holds its texture.
#include "guest.h"

// The program draws with no vertex colour: position comes from attribute 0, fixed by the layout
// qualifier, and colour from a uniform set each frame.
static const char* vertex_source =
    "#version 330 core\n"
    "layout(location = 0) in vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
static const char* fragment_source =
    "#version 330 core\n"
    "uniform vec4 colour;\n"
    "out vec4 fragment;\n"
    "void main() { fragment = colour; }\n";

// Three x, y pairs in clip space. In a 64 pixel viewport -0.5 lands at 16 and 0.5 at 48, so the
// base runs from 16 to 48 and the tip is at 32, 48.
static const float vertices[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
static const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};

static u32 program;
static u32 vertex_array;
static u32 texture;
static int colour_location;

// Returns the shader name even when compilation failed; the compile log then goes to the console.
static u32 shader(u32 type, const char* source) {
  const u32 s = glCreateShader(type);
  const int length = -1;  // zero-terminated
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

EXPORT(mavik_init) void mavik_init(void) {
  program = glCreateProgram();
  const u32 vs = shader(GL_VERTEX_SHADER, vertex_source);
  const u32 fs = shader(GL_FRAGMENT_SHADER, fragment_source);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // GL only marks an attached shader for deletion, so both live on until the program goes.
  glDeleteShader(vs);
  glDeleteShader(fs);
  colour_location = glGetUniformLocation(program, "colour");

  u32 buffer;
  glGenVertexArrays(1, &vertex_array);
  glBindVertexArray(vertex_array);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
  // Stride 8 is two 4-byte floats. The call records the buffer bound at this moment in the vertex
  // array, so both must be bound first.
  glVertexAttribPointer(0, 2, GL_FLOAT, 0, 8, 0);
  glEnableVertexAttribArray(0);

  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A null pointer allocates storage without contents; the clear in each frame fills it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  u32 framebuffer;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
}

EXPORT(mavik_frame) int mavik_frame(void) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, 64, 64);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glUniform4fv(colour_location, 1, red);
  glBindVertexArray(vertex_array);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // The texture name is the frame's result; the host reads the picture from it.
  return (int)texture;
}
