#pragma once

// What the OpenGL back end believes is bound in GL, so that it can skip redundant calls.

#include <array>
#include <cstdint>
#include <optional>

#include "tarnel/graphics/types.h"

namespace tarnel::graphics::gl {

inline constexpr std::size_t max_vertex_attributes = 16;
inline constexpr std::size_t max_shader_stage_images = 12;

// One vertex attribute location of a pipeline, in GL terms.
struct VertexAttributeInternal {
  std::uint64_t offset = 0;  // bytes into the vertex buffer
  std::size_t buffer_index = 0;
  std::uint32_t attr_loc = 0;
  std::int32_t size = 0;  // components
  std::uint32_t type = 0;
  std::int32_t stride = 0;
  std::int32_t divisor = 0;
  bool integer_as_float = true;
  friend constexpr bool operator==(const VertexAttributeInternal&, const VertexAttributeInternal&) = default;
};

struct CachedAttribute {
  VertexAttributeInternal attribute;
  std::uint32_t gl_vbuf = 0;  // the vertex buffer it reads
  friend constexpr bool operator==(const CachedAttribute&, const CachedAttribute&) = default;
};

struct CachedTexture {
  std::uint32_t target = 0;  // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP; 0: nothing recorded
  std::uint32_t name = 0;
  friend constexpr bool operator==(const CachedTexture&, const CachedTexture&) = default;
};

class GlCache {
 public:
  std::optional<PipelineId> cur_pipeline;
  std::optional<RenderPassId> cur_pass;
  std::uint32_t vertex_buffer = 0;
  std::uint32_t index_buffer = 0;
  std::optional<std::size_t> index_type;  // index width of the bound index buffer
  std::uint32_t stored_vertex_buffer = 0;
  std::uint32_t stored_index_buffer = 0;
  std::optional<std::size_t> stored_index_type;
  CachedTexture stored_texture;
  std::array<CachedTexture, max_shader_stage_images> textures{};
  std::array<std::optional<CachedAttribute>, max_vertex_attributes> attributes{};
  CullFace cull_face = CullFace::Nothing;
  std::optional<BlendState> color_blend;
  std::optional<BlendState> alpha_blend;
  std::optional<StencilState> stencil;
  ColorMask color_write;

  // Binds a buffer to GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER unless it is bound there already;
  // an index buffer also records its index width.
  void bind_buffer(std::uint32_t target, std::uint32_t buffer, std::optional<std::size_t> index_type);
  // Saves and restores the binding a buffer operation borrows (a saved 0 leaves the new binding).
  void store_buffer_binding(std::uint32_t target);
  void restore_buffer_binding(std::uint32_t target);
  // Unbinds both buffer targets where a non-zero name is recorded.
  void clear_buffer_bindings();

  // Binds a texture on a unit unless the cache shows it bound there.
  void bind_texture(std::size_t unit, std::uint32_t target, std::uint32_t name);
  void store_texture_binding(std::size_t unit);
  void restore_texture_binding(std::size_t unit);
  void clear_texture_bindings();
  // Forgets the units that hold a texture name that GL has just deleted (GL unbinds it itself),
  // so that a later texture reusing the name is bound again.
  void forget_texture(std::uint32_t name);

  void clear_vertex_attributes();
};

}  // namespace tarnel::graphics::gl
