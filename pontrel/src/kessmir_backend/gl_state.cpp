#include "pontrel/kessmir_backend/gl_state.h"

#include <algorithm>

#include "pontrel/kessmir_backend/shared.h"
#include "tarnel/native/gl.h"

namespace pontrel::kessmir_backend {

namespace gl = tarnel::native::gl;

namespace {

std::int32_t get_integer(GLenum pname) {
  GLint value = 0;
  gl::glGetIntegerv(pname, &value);
  return value;
}

// Pixel buffer bindings are kept under their binding query names.
struct PixelBufferTarget {
  GLenum target;
  GLenum binding;
};
constexpr PixelBufferTarget pixel_buffer_targets[] = {
    {GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING},
    {GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING},
};

constexpr GLenum pixel_store_names[] = {
    GL_PACK_SWAP_BYTES,     GL_PACK_LSB_FIRST,     GL_PACK_ROW_LENGTH,   GL_PACK_IMAGE_HEIGHT,
    GL_PACK_SKIP_ROWS,      GL_PACK_SKIP_PIXELS,   GL_PACK_SKIP_IMAGES,  GL_PACK_ALIGNMENT,
    GL_UNPACK_SWAP_BYTES,   GL_UNPACK_LSB_FIRST,   GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT,
    GL_UNPACK_SKIP_ROWS,    GL_UNPACK_SKIP_PIXELS, GL_UNPACK_SKIP_IMAGES, GL_UNPACK_ALIGNMENT,
};

const PixelBufferTarget* buffer_target_for_binding(std::uint32_t key) {
  const auto found = std::ranges::find(pixel_buffer_targets, key, &PixelBufferTarget::binding);
  return found == std::end(pixel_buffer_targets) ? nullptr : &*found;
}

void apply(std::uint32_t key, std::int32_t value) {
  if (const auto* buffer = buffer_target_for_binding(key)) {
    gl::glBindBuffer(buffer->target, static_cast<GLuint>(value));
  } else {
    gl::glPixelStorei(key, value);
  }
}

void set_value(std::vector<std::pair<std::uint32_t, std::int32_t>>& values, std::uint32_t key, std::int32_t value) {
  const auto found = std::ranges::find(values, key, &std::pair<std::uint32_t, std::int32_t>::first);
  if (found == values.end()) {
    values.emplace_back(key, value);
  } else {
    found->second = value;
  }
}

// Components per pixel of a transfer format.
std::optional<std::uint64_t> components(std::uint32_t format) {
  switch (format) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_RED_INTEGER: case GL_GREEN_INTEGER:
    case GL_BLUE_INTEGER: case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX: case 0x1909 /* LUMINANCE */:
      return 1;
    case GL_RG: case GL_RG_INTEGER: case GL_DEPTH_STENCIL: case 0x190A /* LUMINANCE_ALPHA */:
      return 2;
    case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: case GL_BGR_INTEGER:
      return 3;
    case GL_RGBA: case GL_BGRA: case GL_RGBA_INTEGER: case GL_BGRA_INTEGER:
      return 4;
    default:
      return std::nullopt;
  }
}

struct TypeSize {
  std::uint64_t bytes;  // of one component, or of the whole pixel for packed types
  bool packed;
};

std::optional<TypeSize> type_size(std::uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return TypeSize{1, false};
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: return TypeSize{2, false};
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return TypeSize{4, false};
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: return TypeSize{1, true};
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
      return TypeSize{2, true};
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_10F_11F_11F_REV: case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
      return TypeSize{4, true};
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: return TypeSize{8, true};
    default: return std::nullopt;
  }
}

}  // namespace

HostBindings read_host_bindings() {
  return HostBindings{static_cast<std::uint32_t>(get_integer(GL_FRAMEBUFFER_BINDING)),
                      static_cast<std::uint32_t>(get_integer(GL_VERTEX_ARRAY_BINDING))};
}

GlViewport read_viewport() {
  GlViewport viewport{};
  gl::glGetIntegerv(GL_VIEWPORT, viewport.data());
  return viewport;
}

void rebind_host(const HostBindings& host) {
  gl::glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
  gl::glBindVertexArray(host.vertex_array);
}

void reset_state(const GlViewport& v) {
  gl::glViewport(v[0], v[1], v[2], v[3]);
  gl::glScissor(v[0], v[1], v[2], v[3]);
  gl::glDisable(GL_CULL_FACE);
  gl::glDisable(GL_SCISSOR_TEST);
  gl::glDisable(GL_STENCIL_TEST);
  gl::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl::glStencilMask(0xffffffffu);
  gl::glDepthMask(GL_TRUE);
}

std::size_t release_guest_objects(GlResources& objects, const HostBindings& host) {
  const std::size_t count = objects.count();
  if (count == 0) return 0;

  gl::glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
  gl::glUseProgram(0);
  gl::glBindVertexArray(host.vertex_array);
  gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  gl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
  gl::glActiveTexture(GL_TEXTURE0);
  gl::glBindTexture(GL_TEXTURE_2D, 0);

  const auto delete_all = [](std::unordered_set<std::uint32_t>& set, auto delete_names) {
    const std::vector<GLuint> names(set.begin(), set.end());
    set.clear();
    if (!names.empty()) delete_names(static_cast<GLsizei>(names.size()), names.data());
  };
  delete_all(objects.framebuffers, gl::glDeleteFramebuffers);
  delete_all(objects.renderbuffers, gl::glDeleteRenderbuffers);
  delete_all(objects.textures, gl::glDeleteTextures);
  delete_all(objects.buffers, gl::glDeleteBuffers);
  delete_all(objects.vertex_arrays, gl::glDeleteVertexArrays);
  delete_all(objects.queries, gl::glDeleteQueries);
  for (const std::uint32_t program : std::exchange(objects.programs, {})) gl::glDeleteProgram(program);
  for (const std::uint32_t shader : std::exchange(objects.shaders, {})) gl::glDeleteShader(shader);
  return count;
}

void GuestPixelStore::save_host_value(std::uint32_t key) {
  if (std::ranges::find(saved_host_, key, &std::pair<std::uint32_t, std::int32_t>::first) != saved_host_.end()) return;
  saved_host_.emplace_back(key, get_integer(key));
}

void GuestPixelStore::store(std::uint32_t pname, std::int32_t value) {
  const bool known = std::ranges::find(pixel_store_names, pname) != std::end(pixel_store_names);
  if (known) {
    save_host_value(pname);
    set_value(guest_, pname, value);
  }
  gl::glPixelStorei(pname, value);
}

void GuestPixelStore::bind_buffer(std::uint32_t target, std::uint32_t buffer) {
  const auto found = std::ranges::find(pixel_buffer_targets, target, &PixelBufferTarget::target);
  if (found != std::end(pixel_buffer_targets)) {
    save_host_value(found->binding);
    set_value(guest_, found->binding, static_cast<std::int32_t>(buffer));
  }
  gl::glBindBuffer(target, buffer);
}

void GuestPixelStore::forget_buffer(std::uint32_t buffer) {
  for (auto& [key, value] : guest_) {
    if (buffer_target_for_binding(key) && static_cast<std::uint32_t>(value) == buffer) value = 0;
  }
}

void GuestPixelStore::enter_guest_call() {
  for (const auto& [key, value] : guest_) {
    save_host_value(key);
    apply(key, value);
  }
}

void GuestPixelStore::leave_guest_call() {
  for (const auto& [key, value] : saved_host_) apply(key, value);
  saved_host_.clear();
}

std::optional<std::uint64_t> pixel_transfer_bytes(std::int32_t width, std::int32_t height, std::uint32_t format,
                                                  std::uint32_t type, bool pack) {
  const auto n = components(format);
  const auto size = type_size(type);
  if (!n || !size) return std::nullopt;
  if (width <= 0 || height <= 0) return 0;

  // OpenGL 4.6 core, section 8.4.4.1 (unpacking) and 18.2.8 (packing): rows of `row_length` pixels,
  // each padded to the alignment; the skips move the start.
  const auto store = [pack](GLenum pack_name, GLenum unpack_name) {
    return static_cast<std::int64_t>(std::max(0, get_integer(pack ? pack_name : unpack_name)));
  };
  const std::uint64_t alignment = std::max<std::int64_t>(1, store(GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT));
  const std::int64_t row_length_setting = store(GL_PACK_ROW_LENGTH, GL_UNPACK_ROW_LENGTH);
  const std::uint64_t skip_pixels = store(GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_PIXELS);
  const std::uint64_t skip_rows = store(GL_PACK_SKIP_ROWS, GL_UNPACK_SKIP_ROWS);

  const std::uint64_t row_length = row_length_setting > 0 ? row_length_setting : static_cast<std::uint64_t>(width);
  const std::uint64_t element = size->bytes;
  const std::uint64_t group = size->packed ? element : element * *n;
  const std::uint64_t row_bytes = group * row_length;
  const std::uint64_t stride =
      element >= alignment ? row_bytes : (row_bytes + alignment - 1) / alignment * alignment;
  return skip_rows * stride + skip_pixels * group + (static_cast<std::uint64_t>(height) - 1) * stride +
         static_cast<std::uint64_t>(width) * group;
}

}  // namespace pontrel::kessmir_backend
