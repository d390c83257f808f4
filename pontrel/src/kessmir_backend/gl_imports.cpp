/*
 * Puts a set of OpenGL functions within reach of a guest program that addresses its own memory by
 * 32-bit offsets. An import with an address argument has the span checked against the guest memory
 * and turned into a host pointer before GL sees it, and one with an object name has the name
 * looked up in the sets held in the shared state; if either check fails, GL is not called.
 * Generating or creating objects fills those sets, deleting takes names out, and the other imports
 * read them. The guest's framebuffer 0 and vertex array 0 are replaced by host objects on binding
 * and after deletes. The table at the end ties each import name to its wrapper, or straight to GL
 * where the arguments are plain values.
 */
#include "pontrel/kessmir_backend/import_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pontrel/kessmir_backend/gl_state.h"
#include "pontrel/kessmir_backend/guest_memory.h"
#include "pontrel/kessmir_backend/shared.h"
#include "tarnel/native/gl.h"

namespace pontrel::kessmir_backend {

namespace gl = tarnel::native::gl;

namespace {

// The same value GL returns for a name that is no active attribute or uniform, so a refused lookup
// looks like an ordinary miss, and the glUniform calls ignore this location.
constexpr std::int32_t no_location = -1;
// Room for the values of any glGet query whose count the host does not know; GL writes into this
// host buffer, never into guest memory.
constexpr std::size_t query_buffer_values = 512;

// A count or size that GL rejects when negative spans no bytes.
std::uint64_t non_negative(std::int32_t n) { return n > 0 ? static_cast<std::uint64_t>(n) : 0; }

// Buffer offsets are handed to GL zero-extended, never as guest addresses.
const void* buffer_offset(std::uint32_t offset) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)); }

// The host address of a span that lies inside the guest memory.
template <typename T = void>
T* guest_span(const MemoryView& view, std::uint32_t ptr, std::uint64_t len) {
  // The length is 64 bits wide so that a product like 4 * count cannot wrap: a count of 0x40000000
  // asks for 0x100000000 bytes, where 32-bit arithmetic would have asked for 0. Callers take
  // nullptr as the sign to make no GL call.
  return view.contains(ptr, len) ? reinterpret_cast<T*>(view.at(ptr)) : nullptr;
}

// The host address of a NUL-terminated text whose NUL lies inside the memory.
const GLchar* guest_cstr(const MemoryView& view, std::uint32_t ptr) {
  // At least one byte must lie inside, which keeps start before end and makes the range searched
  // below a valid one.
  if (!view.contains(ptr, 1)) return nullptr;
  const std::uint8_t* start = view.at(ptr);
  // The search stops at the end of the guest memory, so a text without a NUL is refused instead of
  // being read past the end.
  const std::uint8_t* end = view.base + view.size;
  return std::find(start, end, std::uint8_t{0}) == end ? nullptr : reinterpret_cast<const GLchar*>(start);
}

// --- object names ---

using NameSet = std::unordered_set<std::uint32_t>;

// A guest reaches only the objects it created: every import that takes an object name refuses any
// other name (the host's among them) and makes no GL call, as for a span outside its memory.
bool owns(const Shared& shared, NameSet GlResources::*kind, std::uint32_t name) {
  // The member pointer picks the set, because GL numbers each of the generated kinds separately:
  // owning texture 3 says nothing about buffer 3.
  return (shared.inner.gl.*kind).contains(name);
}
// Where GL takes 0 for "none".
bool owns_or_none(const Shared& shared, NameSet GlResources::*kind, std::uint32_t name) {
  // 0 has to be let through explicitly, as the functions that record names here leave it out of
  // the sets and owns() alone would refuse it.
  return name == 0 || owns(shared, kind, name);
}
using GenFunction = void (*)(GLsizei, GLuint*);
using DeleteFunction = void (*)(GLsizei, const GLuint*);

// GL writes the new names straight into guest memory, and they are then read back from there to be
// recorded as the guest's. The span is checked before gen runs, so no objects come into being
// whose names the guest could not receive.
void generate(Shared& shared, NameSet GlResources::*kind, GenFunction gen, std::int32_t n, std::uint32_t names) {
  const MemoryView view = memory_view(shared);
  auto* host = guest_span<GLuint>(view, names, 4 * non_negative(n));
  if (!host) return;
  // A negative n has asked for a span of zero bytes above; it is passed on unchanged so that GL
  // raises its own error, and the loop below then does not run.
  gen(n, host);
  for (std::int32_t i = 0; i < n; ++i) {
    // Names are four bytes apart: with names = 0x100 and n = 3 the loads are at 0x100, 0x104 and
    // 0x108.
    const auto name = load_guest<std::uint32_t>(view, names + 4 * static_cast<std::uint32_t>(i));
    // 0 stands for no object in GL and is kept out of the set, which leaves it to owns_or_none to
    // decide where 0 is acceptable.
    if (name != 0) (shared.inner.gl.*kind).insert(name);
  }
}

// A guest deletes only what it created: names it never generated (the host's among them) are
// ignored.
std::vector<GLuint> take_own_names(Shared& shared, NameSet GlResources::*kind, std::int32_t n, std::uint32_t names,
                                   bool& readable) {
  // Takes the listed names out of the guest's set and returns those that were in it, for the
  // caller to delete in GL.
  std::vector<GLuint> own;
  const MemoryView view = memory_view(shared);
  // Reported apart from the result, since an empty list alone could also mean that none of the
  // names were the guest's or that n is negative, and remove() treats these cases differently.
  readable = view.contains(names, 4 * non_negative(n));
  if (!readable) return own;
  for (std::int32_t i = 0; i < n; ++i) {
    const auto name = load_guest<std::uint32_t>(view, names + 4 * static_cast<std::uint32_t>(i));
    // Erasing and testing in one step also settles duplicates: for the list {5, 5, 9} where only 5
    // is owned, the first 5 is taken, the second is no longer in the set, and the result is {5}.
    if ((shared.inner.gl.*kind).erase(name)) own.push_back(name);
  }
  return own;
}

// Runs in a fixed order: the names leave the guest's set, the remembered framebuffer is dropped if
// it is among them, GL deletes the objects, and only then are bindings that fell back to 0
// repaired.
void remove(Shared& shared, NameSet GlResources::*kind, DeleteFunction del, std::int32_t n, std::uint32_t names) {
  bool readable = false;
  const std::vector<GLuint> own = take_own_names(shared, kind, n, names, readable);
  if (!readable) return;
  if (n < 0) {
    del(n, nullptr);  // GL reports the invalid count
    return;
  }
  // The remembered framebuffer must not outlive its object, because GL may give the same number to
  // a new one later. This comes before the rebinding below, so framebuffer_zero works on state
  // that no longer holds the deleted name.
  if (kind == &GlResources::framebuffers && shared.inner.default_framebuffer &&
      std::ranges::find(own, *shared.inner.default_framebuffer) != own.end()) {
    shared.inner.default_framebuffer.reset();
  }
  // With nothing of the guest's to delete, no binding can have changed, so the checks below are
  // skipped as well.
  if (own.empty()) return;
  // The count is that of the filtered list, not the guest's n, which may include names that were
  // ignored.
  del(static_cast<GLsizei>(own.size()), own.data());
  // GL falls back to object 0 where a deleted framebuffer or vertex array was bound: for the guest
  // that is its stand-in, never the window's framebuffer.
  const auto bound = [](GLenum binding) {
    GLint name = 0;
    gl::glGetIntegerv(binding, &name);
    return name;
  };
  if (kind == &GlResources::framebuffers) {
    // Draw and read bindings are separate in GL and a delete resets only those that held a deleted
    // name, so each is asked about and repaired on its own.
    if (bound(GL_DRAW_FRAMEBUFFER_BINDING) == 0) gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_zero(shared.inner));
    if (bound(GL_READ_FRAMEBUFFER_BINDING) == 0) gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_zero(shared.inner));
  }
  // The second test runs only for vertex arrays, so deleting buffers, textures, queries or
  // renderbuffers costs no extra GL query.
  if (kind == &GlResources::vertex_arrays && bound(GL_VERTEX_ARRAY_BINDING) == 0) {
    gl::glBindVertexArray(shared.inner.gl_context.standin_vertex_array());
  }
}

// The set and the GL function are template arguments, which leaves each instance with just the
// guest's own parameters after Shared, the form the import table needs. One body thus serves the
// six kinds of generated objects.
template <NameSet GlResources::*Kind, auto Gen>
void gen_names(Shared& shared, std::int32_t n, std::uint32_t names) {
  generate(shared, Kind, Gen, n, names);
}
// The counterpart of gen_names: the same member pointer has to be used for both, or names recorded
// by one would not be found by the other.
template <NameSet GlResources::*Kind, auto Del>
void delete_names(Shared& shared, std::int32_t n, std::uint32_t names) {
  remove(shared, Kind, Del, n, names);
}

// GL returns 0 when it cannot create the shader, for example for an unknown type. Nothing is
// recorded then, and the guest gets the 0 as GL gave it.
std::uint32_t create_shader(Shared& shared, std::uint32_t type) {
  const GLuint shader = gl::glCreateShader(type);
  if (shader) shared.inner.gl.shaders.insert(shader);
  return shader;
}
// As with shaders, only a non-zero name enters the set that later calls are checked against.
std::uint32_t create_program(Shared& shared) {
  const GLuint program = gl::glCreateProgram();
  if (program) shared.inner.gl.programs.insert(program);
  return program;
}
// The erase doubles as the ownership check, so 0, a name that is not the guest's and a second
// delete of the same shader all end without a GL call.
void delete_shader(Shared& shared, std::uint32_t shader) {
  if (shared.inner.gl.shaders.erase(shader)) gl::glDeleteShader(shader);
}
// Works like delete_shader, on the set of programs. From here on the name is refused by the other
// program imports too.
void delete_program(Shared& shared, std::uint32_t program) {
  if (shared.inner.gl.programs.erase(program)) gl::glDeleteProgram(program);
}

// --- framebuffer zero ---

void bind_framebuffer(Shared& shared, std::uint32_t target, std::uint32_t framebuffer) {
  if (!owns_or_none(shared, &GlResources::framebuffers, framebuffer)) return;
  // Keeps the number as the guest gave it, 0 included, and not the host name bound in its place.
  // framebuffer_texture_2d relies on this to tell whether the guest is drawing to framebuffer zero
  // or to one of its own.
  shared.inner.bound_framebuffer = framebuffer;
  // Guest zero would otherwise select the framebuffer of the window, which belongs to the host.
  gl::glBindFramebuffer(target, framebuffer == 0 ? framebuffer_zero(shared.inner) : framebuffer);
}

void framebuffer_texture_2d(Shared& shared, std::uint32_t target, std::uint32_t attachment, std::uint32_t textarget,
                            std::uint32_t texture, std::int32_t level) {
  if (!owns_or_none(shared, &GlResources::textures, texture)) return;
  // Remembers the guest's own framebuffer that last received a texture as its first colour
  // attachment. With framebuffer 7 bound, attaching texture 4 here stores 7; detaching with
  // texture 0 leaves the stored name as it is, and it is forgotten when remove() deletes that
  // framebuffer.
  if (attachment == GL_COLOR_ATTACHMENT0 && texture != 0 && shared.inner.bound_framebuffer != 0) {
    shared.inner.default_framebuffer = shared.inner.bound_framebuffer;
  }
  gl::glFramebufferTexture2D(target, attachment, textarget, texture, level);
}

void framebuffer_renderbuffer(Shared& shared, std::uint32_t target, std::uint32_t attachment,
                              std::uint32_t renderbuffer_target, std::uint32_t renderbuffer) {
  // Renderbuffer 0 is let through because it detaches whatever is attached at that point.
  if (!owns_or_none(shared, &GlResources::renderbuffers, renderbuffer)) return;
  gl::glFramebufferRenderbuffer(target, attachment, renderbuffer_target, renderbuffer);
}

// --- binding and using objects ---

void bind_texture(Shared& shared, std::uint32_t target, std::uint32_t texture) {
  // Texture 0 is accepted and goes to GL untranslated, unlike framebuffer and vertex array 0,
  // which have host objects in their place.
  if (owns_or_none(shared, &GlResources::textures, texture)) gl::glBindTexture(target, texture);
}
void bind_renderbuffer(Shared& shared, std::uint32_t target, std::uint32_t renderbuffer) {
  if (owns_or_none(shared, &GlResources::renderbuffers, renderbuffer)) gl::glBindRenderbuffer(target, renderbuffer);
}
void bind_vertex_array(Shared& shared, std::uint32_t array) {
  if (!owns_or_none(shared, &GlResources::vertex_arrays, array)) return;
  gl::glBindVertexArray(array == 0 ? shared.inner.gl_context.standin_vertex_array() : array);
}
void active_texture(Shared& shared, std::uint32_t texture) { shared.inner.gl_context.active_texture(texture); }

// Only capabilities the host puts back after the call reach GL. Any other one is only asked about,
// which changes nothing and raises GL's own error for a name it does not know.
template <auto Fn>
void capability(Shared& shared, std::uint32_t cap) {
  // Fn is glEnable or glDisable, and both go through this one test, so they cannot come to differ
  // in which capabilities they let through.
  if (shared.inner.gl_context.protects_capability(cap)) {
    Fn(cap);
  } else {
    static_cast<void>(gl::glIsEnabled(cap));
  }
}
void use_program(Shared& shared, std::uint32_t program) {
  // Program 0 is valid here and means that no program is in use.
  if (owns_or_none(shared, &GlResources::programs, program)) gl::glUseProgram(program);
}
void begin_query(Shared& shared, std::uint32_t target, std::uint32_t id) {
  // Uses owns() rather than owns_or_none(), because 0 is not a usable query name in GL.
  if (owns(shared, &GlResources::queries, id)) shared.inner.gl_context.begin_query(target, id);
}
// GL ends whichever query is active on the target, so there is no object name to check.
void end_query(Shared& shared, std::uint32_t target) { shared.inner.gl_context.end_query(target); }

// Imports whose first argument names a program or shader of the guest's.
template <NameSet GlResources::*Kind, auto Fn, typename... A>
void with_own(Shared& shared, std::uint32_t name, A... args) {
  // The name is tested once and then passed as the first argument, followed by the others in their
  // order. Fn is a template argument, so one line is enough for each import of this shape.
  if (owns(shared, Kind, name)) Fn(name, args...);
}
void attach_shader(Shared& shared, std::uint32_t program, std::uint32_t shader) {
  // Shaders and programs share one range of numbers in GL. Looking each up in its own set keeps a
  // shader name from passing as a program, and the other way round.
  if (owns(shared, &GlResources::programs, program) && owns(shared, &GlResources::shaders, shader)) {
    gl::glAttachShader(program, shader);
  }
}
void detach_shader(Shared& shared, std::uint32_t program, std::uint32_t shader) {
  // Both names must still be in their sets, so a shader the guest has already deleted is no longer
  // accepted here.
  if (owns(shared, &GlResources::programs, program) && owns(shared, &GlResources::shaders, shader)) {
    gl::glDetachShader(program, shader);
  }
}
void compile_shader(Shared& shared, std::uint32_t shader) { with_own<&GlResources::shaders, gl::glCompileShader>(shared, shader); }
void link_program(Shared& shared, std::uint32_t program) { with_own<&GlResources::programs, gl::glLinkProgram>(shared, program); }

// --- buffers ---

void bind_buffer(Shared& shared, std::uint32_t target, std::uint32_t buffer) {
  // Buffer 0 passes and unbinds the target.
  if (owns_or_none(shared, &GlResources::buffers, buffer)) gl::glBindBuffer(target, buffer);
}

void buffer_data(Shared& shared, std::uint32_t target, std::int32_t size, std::uint32_t data, std::uint32_t usage) {
  const void* host = nullptr;
  // Address 0 means storage without initial contents: the span check is skipped and GL gets a null
  // pointer. In buffer_sub_data, by contrast, 0 is an address like any other and is checked.
  if (data != 0) {
    // Only the span uses the clamped size. The GL call below gets the guest's own value, so GL can
    // report a negative one.
    host = guest_span(memory_view(shared), data, non_negative(size));
    if (!host) return;
  }
  gl::glBufferData(target, static_cast<GLsizeiptr>(size), host, usage);
}

void buffer_sub_data(Shared& shared, std::uint32_t target, std::int32_t offset, std::int32_t size, std::uint32_t data) {
  // Only the source span is checked here. Whether offset and size fit the destination buffer is
  // checked by GL, which knows how large that buffer is.
  const void* host = guest_span(memory_view(shared), data, non_negative(size));
  if (!host) return;
  gl::glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), host);
}

// --- texture formats ---

struct FormatRow {
  // Sized format in which GL stores the texture.
  std::uint32_t internal_format;
  // Format of the pixels being transferred. It has as many components as the legacy format it
  // replaces, one or two, so the guest's bytes are uploaded without conversion and the span has
  // the same size.
  std::uint32_t format;
  // Where a shader's red, green, blue and alpha are read from, in that order.
  std::array<GLint, 4> swizzle;
};

constexpr std::uint32_t legacy_alpha = 0x1906;
constexpr std::uint32_t legacy_luminance = 0x1909;
constexpr std::uint32_t legacy_luminance_alpha = 0x190A;
constexpr std::array<GLint, 4> identity_swizzle = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};

// Legacy luminance and alpha formats become red and red-green textures with a swizzle.
std::optional<FormatRow> legacy_format(std::uint32_t value) {
  // A stored value of 0.5 samples as (0, 0, 0, 0.5) for alpha and as (0.5, 0.5, 0.5, 1) for
  // luminance. A luminance-alpha pair (0.5, 0.25) samples as (0.5, 0.5, 0.5, 0.25). An empty
  // result means that the format is used as it is.
  switch (value) {
    case legacy_alpha: return FormatRow{GL_R8, GL_RED, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
    case legacy_luminance: return FormatRow{GL_R8, GL_RED, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    case legacy_luminance_alpha: return FormatRow{GL_RG8, GL_RG, {GL_RED, GL_RED, GL_RED, GL_GREEN}};
    default: return std::nullopt;
  }
}

void set_swizzle(std::uint32_t target, const std::array<GLint, 4>& swizzle) {
  // Images are uploaded to single cube map faces, but parameters belong to the whole texture and
  // GL does not accept a face as their target. The six face targets have consecutive values, so a
  // range test finds them.
  const GLenum swizzle_target =
      target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z ? GL_TEXTURE_CUBE_MAP : target;
  gl::glTexParameteri(swizzle_target, GL_TEXTURE_SWIZZLE_R, swizzle[0]);
  gl::glTexParameteri(swizzle_target, GL_TEXTURE_SWIZZLE_G, swizzle[1]);
  gl::glTexParameteri(swizzle_target, GL_TEXTURE_SWIZZLE_B, swizzle[2]);
  gl::glTexParameteri(swizzle_target, GL_TEXTURE_SWIZZLE_A, swizzle[3]);
}

// The host address of the pixels of a transfer, or nothing when its bytes do not lie inside.
std::optional<void*> pixel_span(Shared& shared, std::uint32_t pixels, bool optional, std::int32_t width,
                                std::int32_t height, std::uint32_t format, std::uint32_t type, bool pack) {
  // This is a filled optional that holds a null pointer: the caller goes on and hands GL the null.
  // An empty optional, as returned below, makes the caller drop the call, so callers must test the
  // optional and not the pointer.
  if (optional && pixels == 0) return nullptr;
  // Without a byte count there is no span to check, so a combination for which none can be given
  // ends the transfer here.
  const auto bytes = pixel_transfer_bytes(width, height, format, type, pack);
  if (!bytes) return std::nullopt;
  void* host = guest_span(memory_view(shared), pixels, *bytes);
  if (!host) return std::nullopt;
  return host;
}

void tex_image_2d(Shared& shared, std::uint32_t target, std::int32_t level, std::int32_t internal_format,
                  std::int32_t width, std::int32_t height, std::int32_t border, std::uint32_t format, std::uint32_t type,
                  std::uint32_t pixels) {
  // The legacy rows apply only when both formats are the same legacy value. With legacy_luminance
  // in both, the texture is stored as GL_R8 and uploaded as GL_RED; any other pairing goes to GL
  // as the guest gave it.
  const auto row = static_cast<std::uint32_t>(internal_format) == format ? legacy_format(format) : std::nullopt;
  const std::uint32_t upload_format = row ? row->format : format;
  // Pixels may be 0 here, which allocates the image without filling it.
  const auto host = pixel_span(shared, pixels, true, width, height, upload_format, type, false);
  if (!host) return;
  gl::glTexImage2D(target, level, row ? static_cast<GLint>(row->internal_format) : internal_format, width, height,
                   border, upload_format, type, *host);
  // Set for ordinary formats too, because the swizzle stays with the texture when its image is
  // replaced. A texture that held luminance and is then given RGBA pixels would otherwise go on
  // showing red in green and blue.
  set_swizzle(target, row ? row->swizzle : identity_swizzle);
}

void tex_sub_image_2d(Shared& shared, std::uint32_t target, std::int32_t level, std::int32_t xoffset,
                      std::int32_t yoffset, std::int32_t width, std::int32_t height, std::uint32_t format,
                      std::uint32_t type, std::uint32_t pixels) {
  // This call carries no internal format, so the pixel format alone tells whether a legacy row
  // applies.
  const auto row = legacy_format(format);
  const std::uint32_t upload_format = row ? row->format : format;
  const auto host = pixel_span(shared, pixels, true, width, height, upload_format, type, false);
  if (!host) return;
  gl::glTexSubImage2D(target, level, xoffset, yoffset, width, height, upload_format, type, *host);
  set_swizzle(target, row ? row->swizzle : identity_swizzle);
}

// Needs no Shared: the pixels come from the framebuffer bound for reading, so there is neither a
// guest address nor an object name to check.
void copy_tex_image_2d(std::uint32_t target, std::int32_t level, std::uint32_t internal_format, std::int32_t x,
                       std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t border) {
  const auto row = legacy_format(internal_format);
  gl::glCopyTexImage2D(target, level, row ? row->internal_format : internal_format, x, y, width, height, border);
  set_swizzle(target, row ? row->swizzle : identity_swizzle);
}

void read_pixels(Shared& shared, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                 std::uint32_t format, std::uint32_t type, std::uint32_t pixels) {
  // GL writes through this pointer, so address 0 gets no special meaning and has to pass the span
  // check like any other. The last argument marks the transfer as one out of GL for the byte
  // count.
  const auto host = pixel_span(shared, pixels, false, width, height, format, type, true);
  if (!host) return;
  gl::glReadPixels(x, y, width, height, format, type, *host);
}

// --- drawing ---

void draw_buffers(Shared& shared, std::int32_t n, std::uint32_t bufs) {
  // Each entry is a four-byte GLenum, so three buffers need 12 bytes of guest memory.
  const auto* host = guest_span<const GLenum>(memory_view(shared), bufs, 4 * non_negative(n));
  if (host) gl::glDrawBuffers(n, host);
}

void draw_elements(std::uint32_t mode, std::int32_t count, std::uint32_t type, std::uint32_t indices) {
  // The indices lie in the bound element buffer, so there is no span of guest memory to check; an
  // offset of 64 reaches GL as the pointer value 64.
  gl::glDrawElements(mode, count, type, buffer_offset(indices));
}

void draw_elements_instanced(std::uint32_t mode, std::int32_t count, std::uint32_t type, std::uint32_t indices,
                             std::int32_t instance_count) {
  gl::glDrawElementsInstanced(mode, count, type, buffer_offset(indices), instance_count);
}

void vertex_attrib_pointer(std::uint32_t index, std::int32_t size, std::uint32_t type, std::uint8_t normalized,
                           std::int32_t stride, std::uint32_t pointer) {
  // GL takes the offset relative to the buffer bound to GL_ARRAY_BUFFER at the time of this call,
  // so the guest has to bind that buffer first.
  gl::glVertexAttribPointer(index, size, type, normalized, stride, buffer_offset(pointer));
}

void vertex_attrib_i_pointer(std::uint32_t index, std::int32_t size, std::uint32_t type, std::int32_t stride,
                             std::uint32_t pointer) {
  gl::glVertexAttribIPointer(index, size, type, stride, buffer_offset(pointer));
}

// --- queries ---

// How many values glGetIntegerv writes for the names that have more than one.
std::uint64_t integer_query_count(std::uint32_t pname) {
  // The result sets both how much guest memory is checked and how many values are copied there, so
  // a name that yields several values needs a case of its own.
  switch (pname) {
    case GL_VIEWPORT: case GL_SCISSOR_BOX: case GL_COLOR_CLEAR_VALUE: case GL_COLOR_WRITEMASK: case GL_BLEND_COLOR:
      return 4;
    case GL_DEPTH_RANGE: case GL_MAX_VIEWPORT_DIMS: case GL_ALIASED_LINE_WIDTH_RANGE: case GL_SMOOTH_LINE_WIDTH_RANGE:
    case GL_POINT_SIZE_RANGE: case GL_POLYGON_MODE: case GL_VIEWPORT_BOUNDS_RANGE:
      return 2;
    case GL_MAX_COMPUTE_WORK_GROUP_COUNT: case GL_MAX_COMPUTE_WORK_GROUP_SIZE:
      return 3;
    case GL_COMPRESSED_TEXTURE_FORMATS: {
      // The length of the format lists depends on the driver and is asked for each time. Starting
      // from 0 makes the list empty if that query writes nothing.
      GLint n = 0;
      gl::glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &n);
      return non_negative(n);
    }
    case GL_PROGRAM_BINARY_FORMATS: {
      GLint n = 0;
      gl::glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &n);
      return non_negative(n);
    }
    case GL_SHADER_BINARY_FORMATS: {
      GLint n = 0;
      gl::glGetIntegerv(GL_NUM_SHADER_BINARY_FORMATS, &n);
      return non_negative(n);
    }
    default:
      // If GL writes more than one value for a name not listed above, the extra ones stay in the
      // host buffer and the guest receives only the first.
      return 1;
  }
}

// Whether a query wrote into `out`: GL writes nothing when it refuses the query (and raises its
// error, which stays for the guest). The buffer is filled with a marker first; when the answer
// equals the marker, the query runs once more over a second one, which a real answer cannot
// equal too.
template <typename Query>
bool query_wrote(GLint* out, std::uint64_t count, Query& query) {
  // Fills the buffer, runs the query and reports whether at least one value changed. A single
  // changed value is enough, since a refused query changes none.
  const auto asked = [&](GLint marker) {
    std::fill_n(out, count, marker);
    query(out);
    return std::any_of(out, out + count, [marker](GLint v) { return v != marker; });
  };
  constexpr GLint first_marker = 0x5a5a5a5a;
  // Every bit is the opposite of the first marker's: 0x5a5a5a5a against 0xa5a5a5a5. A real answer
  // of 0x5a5a5a5a looks unwritten in the first round and is recognised in the second.
  constexpr GLint second_marker = -0x5a5a5a5b;
  // The order matters: an empty list counts as answered without a query, and the second round runs
  // only if the first saw no change. Whichever round succeeds leaves the answer in out.
  return count == 0 || asked(first_marker) || asked(second_marker);
}

// GL writes into a host buffer; the guest receives `count` values when they fit in its memory and
// GL answered. A list longer than the fixed buffer (the formats queries) gets a buffer of its own
// length.
template <typename Query, typename Adjust = void (*)(GLint*)>
void query_into_guest(Shared& shared, std::uint32_t params, std::uint64_t count, Query query,
                      Adjust adjust = [](GLint*) {}) {
  const MemoryView view = memory_view(shared);
  // Checked before the query runs, so a bad address leaves both the guest memory and GL's error
  // state as they were.
  if (!view.contains(params, 4 * count)) return;
  std::array<GLint, query_buffer_values> values{};
  std::vector<GLint> long_list;
  GLint* out = values.data();
  // The vector is needed only for counts above 512. For smaller counts the rest of the fixed
  // buffer gives room for values GL writes beyond count.
  if (count > query_buffer_values) {
    long_list.resize(count);
    out = long_list.data();
  }
  // When GL refuses the query the guest's memory keeps its old contents, as it would with a direct
  // GL call.
  if (!query_wrote(out, count, query)) return;
  // The adjustment works on the host copy before anything is stored, so the guest does not get to
  // see the unadjusted value.
  adjust(out);
  std::memcpy(view.at(params), out, 4 * count);
}

void get_integerv(Shared& shared, std::uint32_t pname, std::uint32_t data) {
  // The stand-ins are the guest's framebuffer and vertex array 0, and they read back as 0.
  const auto as_guest_sees_it = [&](GLint* out) {
    const GuestGl& context = shared.inner.gl_context;
    const bool framebuffer = pname == GL_DRAW_FRAMEBUFFER_BINDING || pname == GL_READ_FRAMEBUFFER_BINDING;
    const auto name = static_cast<std::uint32_t>(out[0]);
    if ((framebuffer && name == context.standin_framebuffer()) ||
        (pname == GL_VERTEX_ARRAY_BINDING && name == context.standin_vertex_array())) {
      out[0] = 0;
    }
  };
  // For a name other than these bindings the adjustment changes nothing and the values are copied
  // as GL gave them.
  query_into_guest(shared, data, integer_query_count(pname), [&](GLint* out) { gl::glGetIntegerv(pname, out); },
                   as_guest_sees_it);
}

void get_shaderiv(Shared& shared, std::uint32_t shader, std::uint32_t pname, std::uint32_t params) {
  if (!owns(shared, &GlResources::shaders, shader)) return;
  query_into_guest(shared, params, 1, [&](GLint* out) { gl::glGetShaderiv(shader, pname, out); });
}

void get_programiv(Shared& shared, std::uint32_t program, std::uint32_t pname, std::uint32_t params) {
  if (!owns(shared, &GlResources::programs, program)) return;
  // The work group size has one value for each of x, y and z.
  const std::uint64_t count = pname == GL_COMPUTE_WORK_GROUP_SIZE ? 3 : 1;
  query_into_guest(shared, params, count, [&](GLint* out) { gl::glGetProgramiv(program, pname, out); });
}

void get_query_objectiv(Shared& shared, std::uint32_t id, std::uint32_t pname, std::uint32_t params) {
  // Query 0 and names that are not the guest's are dropped before GL is asked, so they raise no GL
  // error.
  if (!owns(shared, &GlResources::queries, id)) return;
  query_into_guest(shared, params, 1, [&](GLint* out) { gl::glGetQueryObjectiv(id, pname, out); });
}

template <auto Get, NameSet GlResources::*Kind>
void get_info_log(Shared& shared, std::uint32_t object, std::int32_t buf_size, std::uint32_t length,
                  std::uint32_t info_log) {
  if (!owns(shared, Kind, object)) return;
  const MemoryView view = memory_view(shared);
  GLsizei* host_length = nullptr;
  // A length address of 0 means that the guest does not want the length, and GL accepts a null
  // pointer for it. Any other address must have room for four bytes.
  if (length != 0) {
    host_length = guest_span<GLsizei>(view, length, 4);
    if (!host_length) return;
  }
  auto* host_log = guest_span<GLchar>(view, info_log, non_negative(buf_size));
  if (!host_log) return;
  // GL writes both results straight into guest memory and stores at most buf_size characters
  // including the NUL, so the span checked above covers the text. Both spans are checked first, so
  // the guest never gets one result without the other.
  Get(object, buf_size, host_length, host_log);
}

std::uint32_t get_string(Shared& shared, std::uint32_t name) {
  // A host pointer would mean nothing to the guest, so the text is passed to write_scratch_cstr
  // and the guest receives the 32-bit value that returns.
  return write_scratch_cstr(shared, reinterpret_cast<const char*>(gl::glGetString(name)));
}

std::uint32_t get_stringi(Shared& shared, std::uint32_t name, std::uint32_t index) {
  return write_scratch_cstr(shared, reinterpret_cast<const char*>(gl::glGetStringi(name, index)));
}

std::int32_t get_attrib_location(Shared& shared, std::uint32_t program, std::uint32_t name) {
  const GLchar* host = guest_cstr(memory_view(shared), name);
  // A name text without a NUL inside the memory and a program that is not the guest's give the
  // same answer as an unknown attribute, and neither raises a GL error.
  return host && owns(shared, &GlResources::programs, program) ? gl::glGetAttribLocation(program, host) : no_location;
}

std::int32_t get_uniform_location(Shared& shared, std::uint32_t program, std::uint32_t name) {
  const GLchar* host = guest_cstr(memory_view(shared), name);
  return host && owns(shared, &GlResources::programs, program) ? gl::glGetUniformLocation(program, host) : no_location;
}

// --- shader source ---

void shader_source(Shared& shared, std::uint32_t shader, std::int32_t count, std::uint32_t strings,
                   std::uint32_t lengths) {
  if (!owns(shared, &GlResources::shaders, shader)) return;
  const std::uint64_t n = non_negative(count);
  const MemoryView view = memory_view(shared);
  // Both arrays are checked in full before the loop, so the loads in it need no check of their
  // own. The strings they point to are still unchecked at this point.
  if (!view.contains(strings, 4 * n)) return;
  if (lengths != 0 && !view.contains(lengths, 4 * n)) return;

  // Allocated only after the span checks, which limit n to a quarter of the guest memory's size. A
  // huge count from the guest is turned away before it can ask for a huge vector.
  std::vector<const GLchar*> addresses(n);
  std::vector<GLint> host_lengths(lengths != 0 ? n : 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto offset = load_guest<std::uint32_t>(view, strings + static_cast<std::uint32_t>(4 * i));
    // The assignment inside the condition is intended: it stores the length for GL and tests it at
    // once. A negative length means a NUL-terminated string, so for lengths {5, -1} the first
    // string needs 5 bytes inside the memory and the second a NUL inside it.
    const bool counted = lengths != 0 && (host_lengths[i] = load_guest<std::int32_t>(view, lengths + static_cast<std::uint32_t>(4 * i))) >= 0;
    if (counted) {
      addresses[i] = guest_span<const GLchar>(view, offset, static_cast<std::uint64_t>(host_lengths[i]));
    } else {
      addresses[i] = guest_cstr(view, offset);
    }
    // One bad string drops the whole call, and the shader keeps the source it had.
    if (!addresses[i]) return;
  }
  // GL copies the strings during the call, so the vectors may go away afterwards. A null length
  // array tells it that all strings end in a NUL, and a negative count arrives unchanged for GL to
  // reject.
  gl::glShaderSource(shader, count, addresses.data(), lengths != 0 ? host_lengths.data() : nullptr);
}

// --- uniforms ---

template <auto Set, typename T, std::uint64_t Components>
void uniform_vector(Shared& shared, std::int32_t location, std::int32_t count, std::uint32_t value) {
  // Each component takes four bytes, whether float or integer: glUniform3fv with a count of 2
  // needs 4 * 3 * 2 = 24 bytes.
  const auto* host = guest_span<const T>(memory_view(shared), value, 4 * Components * non_negative(count));
  if (host) Set(location, count, host);
}

template <auto Set, std::uint64_t Size>
void uniform_matrix(Shared& shared, std::int32_t location, std::int32_t count, std::uint8_t transpose,
                    std::uint32_t value) {
  // Size is the number of rows and of columns, so two 3x3 matrices need 4 * 3 * 3 * 2 = 72 bytes.
  const auto* host = guest_span<const GLfloat>(memory_view(shared), value, 4 * Size * Size * non_negative(count));
  if (host) Set(location, count, transpose, host);
}

const HostImport gl_import_table[] = {
    host_import<&active_texture>("glActiveTexture"),
    host_import<&attach_shader>("glAttachShader"),
    host_import<&begin_query>("glBeginQuery"),
    host_import<&bind_buffer>("glBindBuffer"),
    host_import<&bind_framebuffer>("glBindFramebuffer"),
    host_import<&bind_renderbuffer>("glBindRenderbuffer"),
    host_import<&bind_texture>("glBindTexture"),
    host_import<&bind_vertex_array>("glBindVertexArray"),
    host_import<gl::glBlendColor>("glBlendColor"),
    host_import<gl::glBlendEquationSeparate>("glBlendEquationSeparate"),
    host_import<gl::glBlendFunc>("glBlendFunc"),
    host_import<gl::glBlendFuncSeparate>("glBlendFuncSeparate"),
    host_import<gl::glBlitFramebuffer>("glBlitFramebuffer"),
    host_import<&buffer_data>("glBufferData"),
    host_import<&buffer_sub_data>("glBufferSubData"),
    host_import<gl::glCheckFramebufferStatus>("glCheckFramebufferStatus"),
    host_import<gl::glClear>("glClear"),
    host_import<gl::glClearColor>("glClearColor"),
    host_import<gl::glClearDepthf>("glClearDepthf"),
    host_import<gl::glClearStencil>("glClearStencil"),
    host_import<gl::glColorMask>("glColorMask"),
    host_import<&compile_shader>("glCompileShader"),
    host_import<&copy_tex_image_2d>("glCopyTexImage2D"),
    host_import<&create_program>("glCreateProgram"),
    host_import<&create_shader>("glCreateShader"),
    host_import<gl::glCullFace>("glCullFace"),
    host_import<&delete_names<&GlResources::buffers, gl::glDeleteBuffers>>("glDeleteBuffers"),
    host_import<&delete_names<&GlResources::framebuffers, gl::glDeleteFramebuffers>>("glDeleteFramebuffers"),
    host_import<&delete_program>("glDeleteProgram"),
    host_import<&delete_names<&GlResources::queries, gl::glDeleteQueries>>("glDeleteQueries"),
    host_import<&delete_names<&GlResources::renderbuffers, gl::glDeleteRenderbuffers>>("glDeleteRenderbuffers"),
    host_import<&delete_shader>("glDeleteShader"),
    host_import<&delete_names<&GlResources::textures, gl::glDeleteTextures>>("glDeleteTextures"),
    host_import<&delete_names<&GlResources::vertex_arrays, gl::glDeleteVertexArrays>>("glDeleteVertexArrays"),
    host_import<gl::glDepthFunc>("glDepthFunc"),
    host_import<gl::glDepthMask>("glDepthMask"),
    host_import<&detach_shader>("glDetachShader"),
    host_import<&capability<gl::glDisable>>("glDisable"),
    host_import<gl::glDisableVertexAttribArray>("glDisableVertexAttribArray"),
    host_import<gl::glDrawArrays>("glDrawArrays"),
    host_import<&draw_buffers>("glDrawBuffers"),
    host_import<&draw_elements>("glDrawElements"),
    host_import<&draw_elements_instanced>("glDrawElementsInstanced"),
    host_import<&capability<gl::glEnable>>("glEnable"),
    host_import<gl::glEnableVertexAttribArray>("glEnableVertexAttribArray"),
    host_import<&end_query>("glEndQuery"),
    host_import<gl::glFinish>("glFinish"),
    host_import<gl::glFlush>("glFlush"),
    host_import<&framebuffer_renderbuffer>("glFramebufferRenderbuffer"),
    host_import<&framebuffer_texture_2d>("glFramebufferTexture2D"),
    host_import<gl::glFrontFace>("glFrontFace"),
    host_import<&gen_names<&GlResources::buffers, gl::glGenBuffers>>("glGenBuffers"),
    host_import<gl::glGenerateMipmap>("glGenerateMipmap"),
    host_import<&gen_names<&GlResources::framebuffers, gl::glGenFramebuffers>>("glGenFramebuffers"),
    host_import<&gen_names<&GlResources::queries, gl::glGenQueries>>("glGenQueries"),
    host_import<&gen_names<&GlResources::renderbuffers, gl::glGenRenderbuffers>>("glGenRenderbuffers"),
    host_import<&gen_names<&GlResources::textures, gl::glGenTextures>>("glGenTextures"),
    host_import<&gen_names<&GlResources::vertex_arrays, gl::glGenVertexArrays>>("glGenVertexArrays"),
    host_import<&get_attrib_location>("glGetAttribLocation"),
    host_import<gl::glGetError>("glGetError"),
    host_import<&get_integerv>("glGetIntegerv"),
    host_import<&get_info_log<gl::glGetProgramInfoLog, &GlResources::programs>>("glGetProgramInfoLog"),
    host_import<&get_programiv>("glGetProgramiv"),
    host_import<&get_query_objectiv>("glGetQueryObjectiv"),
    host_import<&get_info_log<gl::glGetShaderInfoLog, &GlResources::shaders>>("glGetShaderInfoLog"),
    host_import<&get_shaderiv>("glGetShaderiv"),
    host_import<&get_string>("glGetString"),
    host_import<&get_stringi>("glGetStringi"),
    host_import<&get_uniform_location>("glGetUniformLocation"),
    host_import<&link_program>("glLinkProgram"),
    host_import<gl::glPixelStorei>("glPixelStorei"),
    host_import<gl::glPolygonOffset>("glPolygonOffset"),
    host_import<gl::glReadBuffer>("glReadBuffer"),
    host_import<&read_pixels>("glReadPixels"),
    host_import<gl::glRenderbufferStorage>("glRenderbufferStorage"),
    host_import<gl::glRenderbufferStorageMultisample>("glRenderbufferStorageMultisample"),
    host_import<gl::glScissor>("glScissor"),
    host_import<&shader_source>("glShaderSource"),
    host_import<gl::glStencilFunc>("glStencilFunc"),
    host_import<gl::glStencilFuncSeparate>("glStencilFuncSeparate"),
    host_import<gl::glStencilMask>("glStencilMask"),
    host_import<gl::glStencilMaskSeparate>("glStencilMaskSeparate"),
    host_import<gl::glStencilOp>("glStencilOp"),
    host_import<gl::glStencilOpSeparate>("glStencilOpSeparate"),
    host_import<&tex_image_2d>("glTexImage2D"),
    host_import<gl::glTexParameterf>("glTexParameterf"),
    host_import<gl::glTexParameteri>("glTexParameteri"),
    host_import<&tex_sub_image_2d>("glTexSubImage2D"),
    host_import<gl::glUniform1f>("glUniform1f"),
    host_import<&uniform_vector<gl::glUniform1fv, GLfloat, 1>>("glUniform1fv"),
    host_import<gl::glUniform1i>("glUniform1i"),
    host_import<&uniform_vector<gl::glUniform1iv, GLint, 1>>("glUniform1iv"),
    host_import<gl::glUniform2f>("glUniform2f"),
    host_import<&uniform_vector<gl::glUniform2fv, GLfloat, 2>>("glUniform2fv"),
    host_import<gl::glUniform2i>("glUniform2i"),
    host_import<&uniform_vector<gl::glUniform2iv, GLint, 2>>("glUniform2iv"),
    host_import<gl::glUniform3f>("glUniform3f"),
    host_import<&uniform_vector<gl::glUniform3fv, GLfloat, 3>>("glUniform3fv"),
    host_import<gl::glUniform3i>("glUniform3i"),
    host_import<&uniform_vector<gl::glUniform3iv, GLint, 3>>("glUniform3iv"),
    host_import<gl::glUniform4f>("glUniform4f"),
    host_import<&uniform_vector<gl::glUniform4fv, GLfloat, 4>>("glUniform4fv"),
    host_import<gl::glUniform4i>("glUniform4i"),
    host_import<&uniform_vector<gl::glUniform4iv, GLint, 4>>("glUniform4iv"),
    host_import<&uniform_matrix<gl::glUniformMatrix2fv, 2>>("glUniformMatrix2fv"),
    host_import<&uniform_matrix<gl::glUniformMatrix3fv, 3>>("glUniformMatrix3fv"),
    host_import<&uniform_matrix<gl::glUniformMatrix4fv, 4>>("glUniformMatrix4fv"),
    host_import<&use_program>("glUseProgram"),
    host_import<gl::glVertexAttribDivisor>("glVertexAttribDivisor"),
    host_import<&vertex_attrib_i_pointer>("glVertexAttribIPointer"),
    host_import<&vertex_attrib_pointer>("glVertexAttribPointer"),
    host_import<gl::glViewport>("glViewport"),
};

// Stops the build when an entry is added or lost without this number being changed along with it.
static_assert(std::size(gl_import_table) == 112);

}  // namespace

// The span points at a table with static lifetime, so callers may keep it without copying the
// entries.
std::span<const HostImport> gl_imports() { return gl_import_table; }

}  // namespace pontrel::kessmir_backend
