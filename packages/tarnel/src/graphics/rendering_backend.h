#pragma once

// The graphics device interface the window layer draws through. A thin, immediate,
// single-threaded command layer: resources are made from plain description records and named by
// small handles; a frame is a sequence of passes; inside a pass the caller applies a pipeline,
// binds buffers and textures, uploads one uniform block and draws indexed geometry. A broken
// contract stops the program with a fixed message; only `new_shader` returns an error.
//
// The virtual operations keep one fixed order, the order of every implementation's operation
// table; the non-virtual ones have one shared implementation on top of them.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "tarnel/graphics/types.h"

namespace tarnel::graphics {

class RenderingBackend {
 public:
  RenderingBackend() = default;
  RenderingBackend(const RenderingBackend&) = delete;
  RenderingBackend& operator=(const RenderingBackend&) = delete;
  virtual ~RenderingBackend() = default;

  // Forgets every piece of GPU state the back end caches, after foreign code changed it.
  virtual void reset_cache() = 0;
  [[nodiscard]] virtual ContextInfo info() = 0;
  [[nodiscard]] virtual std::expected<ShaderId, ShaderError> new_shader(const ShaderSource& source,
                                                                      const ShaderMeta& meta) = 0;
  virtual TextureId new_texture(TextureAccess access, const TextureSource& source,
                                const TextureParams& params) = 0;
  TextureId new_render_texture(const TextureParams& params);
  TextureId new_texture_from_data_and_format(Bytes bytes, const TextureParams& params);
  // Registers a foreign texture as a managed id; the back end never deletes it on its own.
  virtual TextureId new_texture_from_raw(RawId raw, const TextureParams& params);
  TextureId new_texture_from_rgba8(std::uint16_t width, std::uint16_t height, Bytes bytes);
  [[nodiscard]] virtual TextureParams texture_params(TextureId texture) = 0;
  [[nodiscard]] TextureSize texture_size(TextureId texture);
  [[nodiscard]] virtual RawId texture_raw_id(TextureId texture) = 0;
  void texture_update(TextureId texture, Bytes bytes);
  void texture_set_filter(TextureId texture, FilterMode filter, MipmapFilter mipmap_filter);
  virtual void texture_set_min_filter(TextureId texture, FilterMode filter, MipmapFilter mipmap_filter) = 0;
  virtual void texture_set_mag_filter(TextureId texture, FilterMode filter) = 0;
  virtual void texture_set_wrap(TextureId texture, TextureWrap wrap_x, TextureWrap wrap_y) = 0;
  virtual void texture_generate_mipmaps(TextureId texture) = 0;
  virtual void texture_resize(TextureId texture, std::uint32_t width, std::uint32_t height,
                              std::optional<Bytes> bytes) = 0;
  // Reads the whole top level; the destination must hold it.
  virtual void texture_read_pixels(TextureId texture, std::span<std::uint8_t> destination) = 0;
  virtual void texture_update_part(TextureId texture, std::int32_t x_offset, std::int32_t y_offset,
                                   std::int32_t width, std::int32_t height, Bytes bytes) = 0;
  RenderPassId new_render_pass(TextureId color, std::optional<TextureId> depth);
  virtual RenderPassId new_render_pass_mrt(std::span<const TextureId> colors,
                                           std::optional<std::span<const TextureId>> resolves,
                                           std::optional<TextureId> depth) = 0;
  [[nodiscard]] TextureId render_pass_texture(RenderPassId pass);
  [[nodiscard]] virtual std::span<const TextureId> render_pass_color_attachments(RenderPassId pass) = 0;
  virtual void delete_render_pass(RenderPassId pass) = 0;
  virtual PipelineId new_pipeline(std::span<const BufferLayout> layouts,
                                  std::span<const VertexAttribute> attributes, ShaderId shader,
                                  const PipelineParams& params) = 0;
  virtual void apply_pipeline(PipelineId pipeline) = 0;
  virtual void delete_pipeline(PipelineId pipeline) = 0;
  virtual BufferId new_buffer(BufferType type, BufferUsage usage, const BufferSource& source) = 0;
  virtual void buffer_update(BufferId buffer, const BufferSource& source) = 0;
  [[nodiscard]] virtual std::size_t buffer_size(BufferId buffer) = 0;
  virtual void delete_buffer(BufferId buffer) = 0;
  virtual void delete_texture(TextureId texture) = 0;
  virtual void delete_shader(ShaderId shader) = 0;
  virtual void apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) = 0;
  virtual void apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) = 0;
  virtual void apply_bindings_from_slice(std::span<const BufferId> vertex_buffers, BufferId index_buffer,
                                         std::span<const TextureId> textures) = 0;
  void apply_bindings(const Bindings& bindings);
  void apply_uniforms(UniformsSource uniforms);
  virtual void apply_uniforms_from_bytes(const void* start, std::size_t size) = 0;
  virtual void clear(std::optional<Color> color, std::optional<float> depth,
                     std::optional<std::int32_t> stencil) = 0;
  void begin_default_pass(const PassAction& action);
  virtual void begin_pass(std::optional<RenderPassId> pass, std::optional<Rect> viewport,
                          std::optional<Rect> scissor, const PassAction& action) = 0;
  virtual void end_render_pass() = 0;
  virtual void commit_frame() = 0;
  virtual void draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) = 0;
};

// Stops the program unless `given` equals `expected` (a size check of the interface).
void assert_size_eq(std::uint64_t expected, std::uint64_t given);

}  // namespace tarnel::graphics
