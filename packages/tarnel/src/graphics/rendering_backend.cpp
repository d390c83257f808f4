/*
 * Builds the convenience operations of the rendering interface out of its virtual ones, so that a
 * back end only implements the latter. Each wrapper fills in defaults or splits a request, then
 * forwards it, and keeps no state of its own. Contract checks made here stop the program instead
 * of returning an error.
 */
#include "tarnel/graphics/rendering_backend.h"

#include <string>

#include "kestrin_common/fatal.h"

namespace tarnel::graphics {

// The message gives the expected size as left and the given size as right.
void assert_size_eq(std::uint64_t expected, std::uint64_t given) {
  if (expected != given) {
    kestrin_common::fatal("assertion `left == right` failed\n  left: " + std::to_string(expected) +
                          "\n right: " + std::to_string(given));
  }
}

TextureId RenderingBackend::new_render_texture(const TextureParams& params) {
  return new_texture(TextureAccess::RenderTarget, TextureSource::empty(), params);
}

TextureId RenderingBackend::new_texture_from_data_and_format(Bytes bytes, const TextureParams& params) {
  return new_texture(TextureAccess::Static, TextureSource::bytes(bytes), params);
}

// The default for a back end that cannot adopt foreign textures; one that can overrides it.
TextureId RenderingBackend::new_texture_from_raw(RawId, const TextureParams&) {
  kestrin_common::fatal("not implemented");
}

TextureId RenderingBackend::new_texture_from_rgba8(std::uint16_t width, std::uint16_t height, Bytes bytes) {
  // Widening the first factor makes the whole product 64-bit. The largest case, 65535 x 65535 x 4,
  // is 17179344900 bytes and would not fit in 32 bits.
  assert_size_eq(std::uint64_t{width} * height * 4, bytes.size());
  TextureParams params;
  params.format = TextureFormat::Rgba8;
  params.wrap = TextureWrap::ClampToEdge;
  params.min_filter = FilterMode::Linear;
  params.mag_filter = FilterMode::Linear;
  params.mipmap_filter = MipmapFilter::None;
  params.kind = TextureKind::Texture2D;
  params.width = width;
  params.height = height;
  params.sample_count = 1;
  params.mipmapped = false;
  return new_texture(TextureAccess::Static, TextureSource::bytes(bytes), params);
}

TextureSize RenderingBackend::texture_size(TextureId texture) {
  const TextureParams params = texture_params(texture);
  return {params.width, params.height};
}

// Replaces the whole top level, so the bytes must cover the texture's current size, including any
// change made by a resize.
void RenderingBackend::texture_update(TextureId texture, Bytes bytes) {
  const TextureSize size = texture_size(texture);
  texture_update_part(texture, 0, 0, static_cast<std::int32_t>(size.width),
                      static_cast<std::int32_t>(size.height), bytes);
}

// The mipmap filter goes to minification only.
void RenderingBackend::texture_set_filter(TextureId texture, FilterMode filter, MipmapFilter mipmap_filter) {
  texture_set_min_filter(texture, filter, mipmap_filter);
  texture_set_mag_filter(texture, filter);
}

// The single color becomes a span of one over the local parameter, valid only during the call.
RenderPassId RenderingBackend::new_render_pass(TextureId color, std::optional<TextureId> depth) {
  return new_render_pass_mrt(std::span<const TextureId>(&color, 1), std::nullopt, depth);
}

// Only a pass with exactly one color attachment has an unambiguous answer; zero or several stop
// the program.
TextureId RenderingBackend::render_pass_texture(RenderPassId pass) {
  const std::span<const TextureId> colors = render_pass_color_attachments(pass);
  if (colors.empty()) kestrin_common::fatal("depth-only render pass");
  if (colors.size() > 1) kestrin_common::fatal("multiple render target render pass");
  return colors.front();
}

void RenderingBackend::apply_bindings(const Bindings& bindings) {
  apply_bindings_from_slice(bindings.vertex_buffers, bindings.index_buffer, bindings.images);
}

void RenderingBackend::apply_uniforms(UniformsSource uniforms) {
  apply_uniforms_from_bytes(uniforms.start, uniforms.size);
}

// An absent pass selects the default target.
void RenderingBackend::begin_default_pass(const PassAction& action) {
  begin_pass(std::nullopt, std::nullopt, std::nullopt, action);
}

}  // namespace tarnel::graphics
