// The host's imports and a few helpers for the C test guests (wasm32, no libc).
#pragma once

// The argument becomes the import's name in the wasm module, and the C function below may be
// called something else. It is written without quotes, as # turns it into a string.
#define IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
// Sets the name the host looks up and keeps the linker from dropping a function that no guest code
// calls.
#define EXPORT(name) __attribute__((export_name(#name)))

typedef unsigned int u32;
typedef unsigned char u8;
// On wasm32 this is 32 bits wide, like a pointer, and matches the type the compiler expects in
// memcpy and the like.
typedef unsigned long size_t;

// --- environment ---
IMPORT(canvas_width) int canvas_width(void);
IMPORT(canvas_height) int canvas_height(void);
IMPORT(dpi_scale) float dpi_scale(void);
IMPORT(now) double now(void);
IMPORT(isKeyDown) int isKeyDown(int key);
IMPORT(isKeyPressed) int isKeyPressed(int key);
// The host supplies this as "rand"; only the C side says host_rand.
IMPORT(rand) int host_rand(void);
// The console functions take no length, so the text must end in a zero byte.
IMPORT(console_debug) void console_debug(const char* text);
IMPORT(console_info) void console_info(const char* text);
IMPORT(console_warn) void console_warn(const char* text);
IMPORT(console_error) void console_error(const char* text);
IMPORT(console_log) void console_log(const char* text);
// Where a pointer comes with a length, the length counts bytes without a terminating zero: 7 for
// "pointer".
IMPORT(sapp_set_cursor) void sapp_set_cursor(const char* ptr, u32 len);
IMPORT(sapp_set_cursor_grab) void sapp_set_cursor_grab(int grab);
IMPORT(sapp_set_fullscreen) void sapp_set_fullscreen(int fullscreen);
IMPORT(sapp_set_window_size) void sapp_set_window_size(int width, int height);
IMPORT(sapp_set_ime_enabled) void sapp_set_ime_enabled(int enabled);
IMPORT(sapp_set_ime_cursor_area) void sapp_set_ime_cursor_area(float x, float y, float w, float h);
IMPORT(sapp_set_clipboard) void sapp_set_clipboard(const char* ptr, u32 len);
IMPORT(sapp_set_clipboard_checked) int sapp_set_clipboard_checked(const char* ptr, u32 len);
IMPORT(fs_get_buffer_size) int fs_get_buffer_size(int buffer);
// Ask fs_get_buffer_size first, so that ptr has room for len bytes.
IMPORT(fs_take_buffer) void fs_take_buffer(int buffer, void* ptr, u32 len);
IMPORT(send_game_message) void send_game_message(int object);
IMPORT(try_recv_game_message) int try_recv_game_message(void);

// --- object table ---
IMPORT(js_create_string) int js_create_string(const char* ptr, u32 len);
IMPORT(js_create_buffer) int js_create_buffer(const void* ptr, u32 len);
IMPORT(js_create_object) int js_create_object(void);
// Gives the size to reserve before js_unwrap_to_str; js_buf_length does the same for
// js_unwrap_to_buf.
IMPORT(js_string_length) int js_string_length(int id);
IMPORT(js_buf_length) int js_buf_length(int id);
IMPORT(js_unwrap_to_str) void js_unwrap_to_str(int id, void* ptr, u32 cap);
IMPORT(js_unwrap_to_buf) void js_unwrap_to_buf(int id, void* ptr, u32 cap);
// Field names are passed with their length here and in the calls below, so "status" goes with 6.
IMPORT(js_have_field) int js_have_field(int id, const char* name, u32 len);
IMPORT(js_field) int js_field(int id, const char* name, u32 len);
IMPORT(js_field_f32) float js_field_f32(int id, const char* name, u32 len);
IMPORT(js_field_u32) u32 js_field_u32(int id, const char* name, u32 len);
IMPORT(js_set_field_string) void js_set_field_string(int id, const char* name, u32 len, const char* value, u32 value_len);
IMPORT(js_set_field_f32) void js_set_field_f32(int id, const char* name, u32 len, float value);
IMPORT(js_set_field_u32) void js_set_field_u32(int id, const char* name, u32 len, u32 value);
// An id is a plain int that C does not clean up when it goes out of scope, so a guest gives
// objects back by calling this.
IMPORT(js_free_object) void js_free_object(int id);

// --- HTTP ---
IMPORT(http_make_request) int http_make_request(int method, int url, int body, int headers);
// Gives -1 when there is no reply to hand out, also for a reply already taken or an id never
// issued. A guest therefore calls it again from later frames, and takes each reply once.
IMPORT(http_try_recv) int http_try_recv(int request);

// --- GL (the subset the test guests use) ---
IMPORT(glActiveTexture) void glActiveTexture(u32 texture);
IMPORT(glBeginQuery) void glBeginQuery(u32 target, u32 id);
IMPORT(glEndQuery) void glEndQuery(u32 target);
IMPORT(glBindRenderbuffer) void glBindRenderbuffer(u32 target, u32 renderbuffer);
IMPORT(glBlendColor) void glBlendColor(float r, float g, float b, float a);
IMPORT(glBlendEquationSeparate) void glBlendEquationSeparate(u32 rgb, u32 alpha);
IMPORT(glBlendFuncSeparate) void glBlendFuncSeparate(u32 src_rgb, u32 dst_rgb, u32 src_alpha, u32 dst_alpha);
IMPORT(glBufferSubData) void glBufferSubData(u32 target, int offset, int size, const void* data);
IMPORT(glClearDepthf) void glClearDepthf(float depth);
IMPORT(glClearStencil) void glClearStencil(int s);
IMPORT(glCullFace) void glCullFace(u32 mode);
IMPORT(glDepthFunc) void glDepthFunc(u32 func);
IMPORT(glDetachShader) void glDetachShader(u32 program, u32 shader);
IMPORT(glDrawBuffers) void glDrawBuffers(int n, const u32* buffers);
IMPORT(glFramebufferRenderbuffer) void glFramebufferRenderbuffer(u32 target, u32 attachment, u32 renderbuffertarget, u32 renderbuffer);
IMPORT(glFrontFace) void glFrontFace(u32 mode);
IMPORT(glGenQueries) void glGenQueries(int n, u32* names);
IMPORT(glGenRenderbuffers) void glGenRenderbuffers(int n, u32* names);
IMPORT(glPolygonOffset) void glPolygonOffset(float factor, float units);
IMPORT(glReadBuffer) void glReadBuffer(u32 src);
IMPORT(glRenderbufferStorage) void glRenderbufferStorage(u32 target, u32 internalformat, int w, int h);
IMPORT(glStencilFunc) void glStencilFunc(u32 func, int ref, u32 mask);
IMPORT(glStencilMask) void glStencilMask(u32 mask);
IMPORT(glStencilOp) void glStencilOp(u32 fail, u32 zfail, u32 zpass);
IMPORT(glUniform4f) void glUniform4f(int location, float x, float y, float z, float w);
IMPORT(glVertexAttribDivisor) void glVertexAttribDivisor(u32 index, u32 divisor);
IMPORT(glAttachShader) void glAttachShader(u32 program, u32 shader);
IMPORT(glBindBuffer) void glBindBuffer(u32 target, u32 buffer);
// Name 0 may stand for another framebuffer. Once a texture is attached to colour attachment 0 of a
// framebuffer, binding 0 binds that framebuffer, until it is deleted. Attachment 1 or texture 0
// does not set this up.
IMPORT(glBindFramebuffer) void glBindFramebuffer(u32 target, u32 framebuffer);
IMPORT(glBindTexture) void glBindTexture(u32 target, u32 texture);
IMPORT(glBindVertexArray) void glBindVertexArray(u32 array);
// The size is a signed 32-bit value that the host widens with its sign, so -1 stays negative and
// raises GL_INVALID_VALUE. With data 0 the storage is reserved but not filled.
IMPORT(glBufferData) void glBufferData(u32 target, int size, const void* data, u32 usage);
IMPORT(glClear) void glClear(u32 mask);
IMPORT(glClearColor) void glClearColor(float r, float g, float b, float a);
// Each flag is cut to GL's 8-bit boolean, so 256 counts as false; glDepthMask does the same.
IMPORT(glColorMask) void glColorMask(int r, int g, int b, int a);
IMPORT(glCompileShader) void glCompileShader(u32 shader);
IMPORT(glCreateProgram) u32 glCreateProgram(void);
IMPORT(glCreateShader) u32 glCreateShader(u32 type);
IMPORT(glDeleteBuffers) void glDeleteBuffers(int n, const u32* names);
IMPORT(glDeleteVertexArrays) void glDeleteVertexArrays(int n, const u32* names);
IMPORT(glDeleteFramebuffers) void glDeleteFramebuffers(int n, const u32* names);
IMPORT(glDeleteProgram) void glDeleteProgram(u32 program);
IMPORT(glDeleteShader) void glDeleteShader(u32 shader);
// Names the guest did not create are skipped, which keeps the host's textures alive when a guest
// passes their numbers.
IMPORT(glDeleteTextures) void glDeleteTextures(int n, const u32* names);
IMPORT(glDepthMask) void glDepthMask(int flag);
IMPORT(glDisable) void glDisable(u32 cap);
IMPORT(glDrawArrays) void glDrawArrays(u32 mode, int first, int count);
IMPORT(glEnable) void glEnable(u32 cap);
IMPORT(glEnableVertexAttribArray) void glEnableVertexAttribArray(u32 index);
// Attaching a texture other than 0 at GL_COLOR_ATTACHMENT0 is also what decides the framebuffer
// that name 0 stands for.
IMPORT(glFramebufferTexture2D) void glFramebufferTexture2D(u32 target, u32 attachment, u32 textarget, u32 texture, int level);
IMPORT(glGenBuffers) void glGenBuffers(int n, u32* names);
IMPORT(glGenFramebuffers) void glGenFramebuffers(int n, u32* names);
// The array needs room for n names of four bytes each. A count of 0 leaves it untouched, and a
// negative one raises GL_INVALID_VALUE.
IMPORT(glGenTextures) void glGenTextures(int n, u32* names);
IMPORT(glGenVertexArrays) void glGenVertexArrays(int n, u32* names);
// Reading an error clears it, so a check first has to drain older ones, or it reports an error
// from an earlier call.
IMPORT(glGetError) u32 glGetError(void);
// Writes as many values as the name has, such as four for GL_VIEWPORT, so data must have room for
// them all. A name GL refuses writes nothing.
IMPORT(glGetIntegerv) void glGetIntegerv(u32 pname, int* data);
IMPORT(glGetProgramiv) void glGetProgramiv(u32 program, u32 pname, int* params);
IMPORT(glGetShaderInfoLog) void glGetShaderInfoLog(u32 shader, int size, int* length, char* log);
IMPORT(glGetShaderiv) void glGetShaderiv(u32 shader, u32 pname, int* params);
// The result lies in one 256-byte scratch buffer shared with glGetStringi, so the next string
// query overwrites it; copy what must last. Longer strings are cut: 300 bytes arrive as 255 and a
// zero. A refused name gives an empty string, not a null pointer.
IMPORT(glGetString) const char* glGetString(u32 name);
IMPORT(glGetStringi) const char* glGetStringi(u32 name, u32 index);
// GL answers -1 for a name that is not an active uniform, and setting location -1 is silently
// ignored.
IMPORT(glGetUniformLocation) int glGetUniformLocation(u32 program, const char* name);
IMPORT(glLinkProgram) void glLinkProgram(u32 program);
// The guest's values are set aside when a call returns to the host and are back in its next call,
// so a setting made in mavik_init still holds in a frame.
IMPORT(glPixelStorei) void glPixelStorei(u32 pname, int param);
IMPORT(glReadPixels) void glReadPixels(int x, int y, int w, int h, u32 format, u32 type, void* pixels);
IMPORT(glScissor) void glScissor(int x, int y, int w, int h);
// A negative length, or no length array at all, means the part ends at its zero byte. Lengths -1
// and 2 for "void main() " and "{}xx" give 14 characters.
IMPORT(glShaderSource) void glShaderSource(u32 shader, int count, const char* const* strings, const int* lengths);
// GL_LUMINANCE as both formats is stored as red with a swizzle that spreads it over the colours.
// With GL_RGBA as the internal format it is not translated, and GL refuses it. Rows follow
// GL_UNPACK_ALIGNMENT: a row of two luminance bytes takes 2 bytes at alignment 1, but the next row
// starts 4 bytes on at alignment 4.
IMPORT(glTexImage2D) void glTexImage2D(u32 target, int level, int internalformat, int w, int h, int border, u32 format, u32 type, const void* pixels);
IMPORT(glTexParameteri) void glTexParameteri(u32 target, u32 pname, int param);
// Uploading GL_ALPHA sets the swizzle of the whole texture to zero, zero, zero, red, even if the
// texture was made as GL_RGBA8.
IMPORT(glTexSubImage2D) void glTexSubImage2D(u32 target, int level, int x, int y, int w, int h, u32 format, u32 type, const void* pixels);
// The count is in vectors, so value must hold four floats for each.
IMPORT(glUniform4fv) void glUniform4fv(int location, int count, const float* value);
IMPORT(glUseProgram) void glUseProgram(u32 program);
// The offset is a number of bytes into the buffer bound to GL_ARRAY_BUFFER, not an address in
// guest memory.
IMPORT(glVertexAttribPointer) void glVertexAttribPointer(u32 index, int size, u32 type, int normalized, int stride, u32 offset);
IMPORT(glViewport) void glViewport(int x, int y, int w, int h);

// These must be GL's own values, since the host hands them on to the driver. The two buffer bits
// can be combined with |; most of the others are plain codes.
#define GL_DEPTH_BUFFER_BIT 0x0100
#define GL_NONE 0
#define GL_ZERO 0
#define GL_NEVER 0x0200
#define GL_FRONT 0x0404
#define GL_FRONT_AND_BACK 0x0408
#define GL_CW 0x0900
#define GL_DEPTH_TEST 0x0B71
#define GL_STENCIL_TEST 0x0B90
#define GL_DITHER 0x0BD0
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#define GL_UNPACK_SKIP_ROWS 0x0CF3
#define GL_UNPACK_SKIP_PIXELS 0x0CF4
#define GL_PACK_ROW_LENGTH 0x0D02
#define GL_POLYGON_OFFSET_FILL 0x8037
#define GL_SAMPLE_ALPHA_TO_COVERAGE 0x809E
#define GL_INVERT 0x150A
#define GL_CONSTANT_COLOR 0x8001
#define GL_FUNC_REVERSE_SUBTRACT 0x800B
#define GL_MIN 0x8007
// Further units follow in order, so unit 2 is GL_TEXTURE0 + 2.
#define GL_TEXTURE0 0x84C0
#define GL_DEPTH_CLAMP 0x864F
#define GL_ELEMENT_ARRAY_BUFFER 0x8893
#define GL_PIXEL_PACK_BUFFER 0x88EB
#define GL_SAMPLES_PASSED 0x8914
#define GL_RASTERIZER_DISCARD 0x8C89
#define GL_FRAMEBUFFER_SRGB 0x8DB9
#define GL_PRIMITIVE_RESTART 0x8F9D
#define GL_PRIMITIVE_RESTART_FIXED_INDEX 0x8D69
// GL_FRAMEBUFFER binds for reading and drawing at once; this and the next one bind for just one of
// them.
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#define GL_DEPTH_STENCIL_ATTACHMENT 0x821A
#define GL_DEPTH24_STENCIL8 0x88F0
#define GL_RENDERBUFFER 0x8D41
#define GL_CLIP_DISTANCE0 0x3000
#define GL_PROGRAM_POINT_SIZE 0x8642
#define GL_TEXTURE_SWIZZLE_R 0x8E42
#define GL_COLOR_BUFFER_BIT 0x4000
#define GL_TRIANGLES 0x0004
#define GL_BLEND 0x0BE2
#define GL_SCISSOR_TEST 0x0C11
#define GL_DEPTH_WRITEMASK 0x0B72
#define GL_COLOR_WRITEMASK 0x0C23
#define GL_VIEWPORT 0x0BA2
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_PACK_ALIGNMENT 0x0D05
#define GL_TEXTURE_2D 0x0DE1
#define GL_UNSIGNED_BYTE 0x1401
#define GL_FLOAT 0x1406
#define GL_ALPHA 0x1906
#define GL_RGBA 0x1908
#define GL_LUMINANCE 0x1909
#define GL_RENDERER 0x1F01
#define GL_VERSION 0x1F02
#define GL_EXTENSIONS 0x1F03
#define GL_NEAREST 0x2600
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_ARRAY_BUFFER 0x8892
#define GL_PIXEL_UNPACK_BUFFER 0x88EC
#define GL_STATIC_DRAW 0x88E4
#define GL_FRAGMENT_SHADER 0x8B30
#define GL_VERTEX_SHADER 0x8B31
#define GL_COMPILE_STATUS 0x8B81
#define GL_LINK_STATUS 0x8B82
// Like GL_SHADER_SOURCE_LENGTH, this counts the terminating zero.
#define GL_INFO_LOG_LENGTH 0x8B84
#define GL_FRAMEBUFFER_BINDING 0x8CA6
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_COLOR_ATTACHMENT1 0x8CE1
#define GL_FRAMEBUFFER 0x8D40
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
// One more than the last index glGetStringi accepts for GL_EXTENSIONS.
#define GL_NUM_EXTENSIONS 0x821D
#define GL_PIXEL_UNPACK_BUFFER_BINDING 0x88EF
#define GL_RGBA8 0x8058
#define GL_VERTEX_ARRAY_BINDING 0x85B5
#define GL_CULL_FACE 0x0B44
#define GL_SHADER_SOURCE_LENGTH 0x8B88
#define GL_TEXTURE_CUBE_MAP 0x8513
// Names one face for an upload; the texture itself is bound, and its swizzle kept, under
// GL_TEXTURE_CUBE_MAP.
#define GL_TEXTURE_CUBE_MAP_POSITIVE_X 0x8515
// Query this before GL_COMPRESSED_TEXTURE_FORMATS, which writes that many values into the array.
#define GL_NUM_COMPRESSED_TEXTURE_FORMATS 0x86A2
#define GL_COMPRESSED_TEXTURE_FORMATS 0x86A3

// --- helpers (guest_support.c) ---
void* memcpy(void* dst, const void* src, size_t n);
// The compiler may call memset and memcpy by itself, for example to clear or copy an array, so
// both need their standard names and signatures.
void* memset(void* dst, int c, size_t n);
size_t strlen(const char* s);
// Nonzero when the first n bytes are the same, the reverse of memcmp.
int bytes_equal(const void* a, const void* b, size_t n);
// The size the host asked for in its first call of allocate_vec_u8 (-1 before it).
extern int first_allocation_size;
// The size in bytes of the linear memory.
u32 memory_size(void);
// Appends a decimal number to a text buffer.
char* append_number(char* out, long long value);
// Returns the new end of the text, as append_number does, so calls can be nested. Neither knows
// the buffer's size; the caller must make it large enough.
char* append_text(char* out, const char* text);

// Guest-side checks: a failing one logs its line; mavik_frame reports the count.
extern int check_failures;
void check_failed(int line);
// The condition is evaluated once, so it may hold a call such as glGetError that changes state. A
// failure does not leave the function, and later checks still run. The do-while makes it one
// statement, usable after an if without braces.
#define CHECK(condition) do { if (!(condition)) check_failed(__LINE__); } while (0)
// -1 when every check passed, otherwise -1 - the number of failures (never a texture name).
int check_result(void);
