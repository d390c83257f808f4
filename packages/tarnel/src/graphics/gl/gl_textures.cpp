// GlContext: textures and multisampled renderbuffers.

#include <algorithm>
#include <string>

#include "kestrin_common/fatal.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/graphics/gl/gl_tables.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using kestrin_common::fatal;
using namespace tarnel::native::gl;

namespace {

// Bytes of a width x height image, in 64 bits; a size that does not fit stops the program.
std::uint64_t image_bytes(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  // Both products are checked because either can wrap. A 65536 x 65536 image with 4 bytes per
  // pixel needs 17179869184 bytes, four times the range of 32 bits, and still passes here.
  std::uint64_t pixels = 0;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, bytes_per_pixel, &bytes)) {
    fatal("texture size overflows");
  }
  return bytes;
}

// Halves the size once per level and stops at 1: 400 at level 3 gives 50, and at level 9 the shift
// gives 0, which is raised to 1. Shifting a 32-bit value by 32 or more is undefined, so those
// levels return 1 directly.
std::uint32_t mip_size(std::uint32_t size, std::size_t level) {
  return level >= 32 ? 1 : std::max<std::uint32_t>(1, size >> level);
}

// GL takes sizes and many enum values as signed integers while the params hold them unsigned.
// Values up to 2147483647 pass through unchanged.
GLint as_int(std::uint32_t value) { return static_cast<GLint>(value); }

// Accepts a buffer larger than the image, unlike assert_size_eq, which demands the exact size.
// Resizing and reading back use this looser check.
void require_at_least(std::uint64_t needed, std::uint64_t given, const char* what) {
  if (given < needed) {
    fatal(std::string("assertion failed: ") + what + " holds " + std::to_string(given) + " bytes, the image needs " +
          std::to_string(needed));
  }
}

}  // namespace

// Runs `work` with the texture bound to unit 0, then puts back the binding that was saved. GL
// texture calls name a target and not a texture, so they must run inside `work` to reach the right
// one. Going through the cache keeps its record of unit 0 in step with GL.
template <class Work>
void GlContext::with_texture_on_unit0(const ResolvedTexture& texture, Work&& work) {
  cache_.store_texture_binding(0);
  cache_.bind_texture(0, texture.target, texture.name);
  work();
  cache_.restore_texture_binding(0);
}

// Uploads the initial contents. Mipmap level j of an image is (width >> j) x (height >> j), at
// least 1 x 1, so that a texture given a whole chain is mipmap-complete.
void GlContext::upload_texture(const ResolvedTexture& texture, const TextureSource& source) {
  const TextureParams& params = texture.params;
  const GlTextureFormat format = gl_texture_format(params.format);
  const std::uint64_t pixel_bytes = bytes_per_pixel(params.format);

  // The target is a parameter because each cube face is uploaded to its own target, while texture
  // parameters are set on the texture's single target.
  const auto upload_levels = [&](std::uint32_t target, const std::vector<Bytes>& levels) {
    for (std::size_t level = 0; level < levels.size(); ++level) {
      const std::uint32_t width = mip_size(params.width, level);
      const std::uint32_t height = mip_size(params.height, level);
      // Each level must have exactly its own size, since GL reads that many bytes from the pointer
      // without knowing the span's length. For a 400 x 400 Rgba8 image level 0 takes 640000 bytes
      // and level 1 takes 160000.
      assert_size_eq(image_bytes(width, height, pixel_bytes), levels[level].size());
      glTexImage2D(target, static_cast<GLint>(level), as_int(format.internal_format), as_int(width), as_int(height),
                   0, format.format, format.type, levels[level].data());
    }
  };
  // GL expects levels up to 1000 by default, so a shorter chain would count as incomplete under a
  // mipmap filter. Three levels set the maximum to 2. A single level leaves the default range, so
  // texture_generate_mipmaps can still build a full chain.
  const auto set_level_range = [&](std::size_t levels) {
    if (levels > 1) {
      glTexParameteri(texture.target, GL_TEXTURE_BASE_LEVEL, 0);
      glTexParameteri(texture.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    }
  };
  // Null for both empty and plain byte sources. The cube map branch rejects bytes first, so there
  // a null pointer can only mean empty.
  const auto* array = std::get_if<TextureSource::Array>(&source.data);

  if (params.kind == TextureKind::CubeMap) {
    if (std::holds_alternative<Bytes>(source.data)) {
      fatal("incompatible TextureKind and TextureSource. Cubemaps require TextureSource::Array of 6 textures.");
    }
    if (array == nullptr) {  // Empty: six faces of the full size without data
      for (std::uint32_t face = 0; face < 6; ++face) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, as_int(format.internal_format), as_int(params.width),
                     as_int(params.height), 0, format.format, format.type, nullptr);
      }
      return;
    }
    if (array->images.size() != 6) fatal("Cubemaps require TextureSource::Array of 6 textures.");
    // The six face targets are consecutive GL constants, so adding the face index selects +X, -X,
    // +Y, -Y, +Z, -Z in the order of the images.
    for (std::uint32_t face = 0; face < 6; ++face) upload_levels(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, array->images[face]);
    // The range comes from the first face. The other faces need at least as many levels for the
    // cube to be complete under a mipmap filter.
    set_level_range(array->images[0].size());
    return;
  }

  if (array != nullptr) {
    if (array->images.size() != 1) fatal("2-D textures require TextureSource::Array of 1 texture.");
    upload_levels(GL_TEXTURE_2D, array->images[0]);
    set_level_range(array->images[0].size());
    return;
  }
  // An empty source passes a null pointer, which allocates the storage and leaves its contents
  // undefined. The size of plain bytes was already checked in new_texture.
  const auto* bytes = std::get_if<Bytes>(&source.data);
  glTexImage2D(GL_TEXTURE_2D, 0, as_int(format.internal_format), as_int(params.width), as_int(params.height), 0,
               format.format, format.type, bytes ? bytes->data() : nullptr);
}

TextureId GlContext::new_texture(TextureAccess access, const TextureSource& source, const TextureParams& params) {
  // Runs before any GL object is created and applies to both kinds of access.
  if (const auto* bytes = std::get_if<Bytes>(&source.data)) {
    assert_size_eq(image_bytes(params.width, params.height, bytes_per_pixel(params.format)), bytes->size());
  }
  if (access == TextureAccess::Static && params.sample_count > 1) {
    fatal("Multisampling is only supported for render textures");
  }
  const GlTextureFormat format = gl_texture_format(params.format);

  // A multisampled render target is stored as a renderbuffer, which shaders cannot sample. Nothing
  // is uploaded to it, and the operations below that need a real texture stop the program when
  // they meet one.
  if (access == TextureAccess::RenderTarget && params.sample_count > 1) {
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, params.sample_count, format.renderbuffer_format,
                                     as_int(params.width), as_int(params.height));
    // The id is the record's position in the list, so records must keep their places for as long
    // as ids are in use.
    textures_.push_back({TextureRecord::Storage::Renderbuffer, renderbuffer, params});
    return TextureId::managed(textures_.size() - 1);
  }

  GLuint name = 0;
  glGenTextures(1, &name);
  // Built by hand because the texture has no record yet that an id could lead to.
  const ResolvedTexture texture{nullptr, name, false, params, gl_texture_target(params.kind)};
  with_texture_on_unit0(texture, [&] {
    // GL's default alignment of 4 would expect padded rows: an Rgb8 row 3 pixels wide has 9 bytes,
    // but GL would step 12. This must be set before the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(texture.target, GL_TEXTURE_SWIZZLE_A, as_int(format.alpha_channel));
    upload_texture(texture, source);
    glTexParameteri(texture.target, GL_TEXTURE_WRAP_S, as_int(gl_wrap(params.wrap)));
    glTexParameteri(texture.target, GL_TEXTURE_WRAP_T, as_int(gl_wrap(params.wrap)));
    glTexParameteri(texture.target, GL_TEXTURE_MIN_FILTER, as_int(gl_min_filter(params.min_filter, params.mipmap_filter)));
    glTexParameteri(texture.target, GL_TEXTURE_MAG_FILTER, as_int(gl_mag_filter(params.mag_filter)));
  });
  textures_.push_back({TextureRecord::Storage::Texture, name, params});
  return TextureId::managed(textures_.size() - 1);
}

// Makes no GL call. The params must describe the real texture, because later size checks, uploads
// and reads rely on them.
TextureId GlContext::new_texture_from_raw(RawId raw, const TextureParams& params) {
  if (raw.kind == RawId::Kind::Metal) fatal("Metal texture in OpenGL context!");
  textures_.push_back({TextureRecord::Storage::Texture, raw.gl_name(), params});
  return TextureId::managed(textures_.size() - 1);
}

TextureParams GlContext::texture_params(TextureId texture) { return resolve(texture).params; }

RawId GlContext::texture_raw_id(TextureId texture) {
  const ResolvedTexture resolved = resolve(texture);
  // Renderbuffer names and texture names are separate in GL, so the same number could belong to an
  // unrelated texture.
  if (resolved.renderbuffer) fatal("For multisampled texture raw_id is not supported");
  return RawId::opengl(resolved.name);
}

// GL keeps the minification filter and the choice between mipmap levels in one parameter, so both
// must be given together.
void GlContext::texture_set_min_filter(TextureId texture, FilterMode filter, MipmapFilter mipmap_filter) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.renderbuffer) {
    fatal("texture_set_min_filter not yet implemented for RenderBuffer(multisampled) textures");
  }
  with_texture_on_unit0(resolved, [&] {
    glTexParameteri(resolved.target, GL_TEXTURE_MIN_FILTER, as_int(gl_min_filter(filter, mipmap_filter)));
  });
}

// Takes no mipmap filter because magnification reads only the base level.
void GlContext::texture_set_mag_filter(TextureId texture, FilterMode filter) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.renderbuffer) {
    fatal("texture_set_mag_filter not yet implemented for RenderBuffer(multisampled) textures");
  }
  with_texture_on_unit0(resolved, [&] {
    glTexParameteri(resolved.target, GL_TEXTURE_MAG_FILTER, as_int(gl_mag_filter(filter)));
  });
}

void GlContext::texture_set_wrap(TextureId texture, TextureWrap wrap_x, TextureWrap wrap_y) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.renderbuffer) fatal("texture_set_wrap not yet implemented for RenderBuffer(multisampled) textures");
  with_texture_on_unit0(resolved, [&] {
    glTexParameteri(resolved.target, GL_TEXTURE_WRAP_S, as_int(gl_wrap(wrap_x)));
    glTexParameteri(resolved.target, GL_TEXTURE_WRAP_T, as_int(gl_wrap(wrap_y)));
  });
}

// Derives the smaller levels from the base level. Call it again after changing the pixels, since
// updates and resizes write level 0 only.
void GlContext::texture_generate_mipmaps(TextureId texture) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.renderbuffer) {
    fatal("texture_generate_mipmaps not yet implemented for RenderBuffer(multisampled) textures");
  }
  with_texture_on_unit0(resolved, [&] { glGenerateMipmap(resolved.target); });
}

void GlContext::texture_update_part(TextureId texture, std::int32_t x_offset, std::int32_t y_offset,
                                    std::int32_t width, std::int32_t height, Bytes bytes) {
  const ResolvedTexture resolved = resolve(texture);
  // Must come before the casts to unsigned below, where a width of -1 would turn into
  // 18446744073709551615.
  if (x_offset < 0 || y_offset < 0 || width < 0 || height < 0) {
    fatal("texture_update_part: negative offset or size");
  }
  // Without a record the pixels are taken to be Rgba8, 4 bytes each.
  const TextureFormat format = resolved.record ? resolved.params.format : TextureFormat::Rgba8;
  assert_size_eq(image_bytes(std::uint64_t(width), std::uint64_t(height), bytes_per_pixel(format)), bytes.size());
  // The sum is made in 64 bits because 2147483647 + 1 would overflow a 32-bit integer. A part that
  // ends exactly at the edge is allowed.
  if (std::int64_t{x_offset} + width > std::int64_t{resolved.params.width}) {
    fatal("assertion failed: x_offset + width <= texture width");
  }
  if (std::int64_t{y_offset} + height > std::int64_t{resolved.params.height}) {
    fatal("assertion failed: y_offset + height <= texture height");
  }
  if (resolved.renderbuffer) {
    fatal("update_texture_part not yet implemented for RenderBuffer(multisampled) textures");
  }
  // These operations address the 2-D target; a cube map would leave it writing another texture.
  if (resolved.target != GL_TEXTURE_2D) fatal("update_texture_part is not implemented for cube map textures");
  const GlTextureFormat gl_format = gl_texture_format(format);
  with_texture_on_unit0(resolved, [&] {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, as_int(gl_format.alpha_channel));
    glTexSubImage2D(GL_TEXTURE_2D, 0, x_offset, y_offset, width, height, gl_format.format, gl_format.type,
                    bytes.data());
  });
}

// Reallocates level 0 under the same name, so existing ids stay valid but the old pixels are lost.
// Without data the new contents are undefined.
void GlContext::texture_resize(TextureId texture, std::uint32_t width, std::uint32_t height,
                               std::optional<Bytes> bytes) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.renderbuffer) fatal("Resize not yet implemented for RenderBuffer(multisampled) textures");
  if (resolved.target != GL_TEXTURE_2D) fatal("Resize is not implemented for cube map textures");
  const TextureFormat format = resolved.record ? resolved.params.format : TextureFormat::Rgba8;
  if (bytes) require_at_least(image_bytes(width, height, bytes_per_pixel(format)), bytes->size(), "the data");
  const GlTextureFormat gl_format = gl_texture_format(format);
  with_texture_on_unit0(resolved, [&] {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, as_int(gl_format.internal_format), as_int(width), as_int(height), 0,
                 gl_format.format, gl_format.type, bytes ? bytes->data() : nullptr);
  });
  // Later bounds checks, reads and texture_size depend on the recorded size, so it has to follow
  // the new storage.
  if (resolved.record != nullptr) {
    resolved.record->params.width = width;
    resolved.record->params.height = height;
  }
}

// OpenGL ES has no call that reads a texture directly, so the texture is attached to a temporary
// framebuffer and read from there.
void GlContext::texture_read_pixels(TextureId texture, std::span<std::uint8_t> destination) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.renderbuffer) fatal("read_pixels not yet implemented for RenderBuffer(multisampled) textures");
  if (resolved.target != GL_TEXTURE_2D) fatal("read_pixels is not implemented for cube map textures");
  const TextureFormat format = resolved.record ? resolved.params.format : TextureFormat::Rgba8;
  const TextureParams& params = resolved.params;
  require_at_least(image_bytes(params.width, params.height, bytes_per_pixel(format)), destination.size(),
                   "the destination");
  const GlTextureFormat gl_format = gl_texture_format(format);

  // Saved so that a caller who is drawing to another framebuffer gets it back afterwards.
  GLint saved_framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved_framebuffer);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved.name, 0);
  // Rows are read tightly packed: GL's default alignment of 4 would pad rows of formats with
  // fewer bytes per row and write past the end of the destination.
  GLint saved_alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &saved_alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows arrive from y = 0 upwards, the same order in which uploads supply them.
  glReadPixels(0, 0, as_int(params.width), as_int(params.height), gl_format.format, gl_format.type,
               destination.data());
  glPixelStorei(GL_PACK_ALIGNMENT, saved_alignment);
  // Rebinding comes before the delete, because deleting a bound framebuffer would make GL fall
  // back to framebuffer 0.
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved_framebuffer));
  glDeleteFramebuffers(1, &framebuffer);
}

// The record stays in the list, so the positions behind other ids do not shift. The deleted id
// must not be used again.
void GlContext::delete_texture(TextureId texture) {
  const ResolvedTexture resolved = resolve(texture);
  if (resolved.renderbuffer) {
    glDeleteRenderbuffers(1, &resolved.name);
    return;
  }
  glDeleteTextures(1, &resolved.name);
  // GL unbinds a deleted texture from every unit; the cache must not keep claiming it is bound,
  // or a new texture that reuses the name would never be bound.
  cache_.forget_texture(resolved.name);
}

}  // namespace tarnel::graphics::gl
