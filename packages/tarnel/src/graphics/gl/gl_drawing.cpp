// GlContext: bindings, the uniform block and indexed drawing.

#include <cstdio>

#include "kestrin_common/fatal.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/graphics/gl/gl_tables.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using kestrin_common::fatal;
using namespace tarnel::native::gl;

// Connects the current pipeline's shader to its resources: textures first, then the index buffer,
// then each vertex attribute location. It needs an earlier apply_pipeline, both for the layout and
// because glUniform1i writes to the program in use. draw later reads the index size cached here.
void GlContext::apply_bindings_from_slice(std::span<const BufferId> vertex_buffers, BufferId index_buffer,
                                          std::span<const TextureId> textures) {
  if (!cache_.cur_pipeline) fatal("apply_bindings without an applied pipeline");
  const PipelineInternal& pipeline = pipeline_record(*cache_.cur_pipeline);
  ShaderInternal& shader = shader_record(pipeline.shader);

  // Image i goes to texture unit i, for the shader's i-th sampler.
  for (std::size_t i = 0; i < shader.images.size(); ++i) {
    // This check comes before the location test, so even an image the program has no location for
    // needs an entry in textures. Skipping it keeps the other images on their own unit numbers.
    if (i >= textures.size()) fatal("Image count in bindings and shader did not match!");
    const std::optional<std::int32_t> location = shader.images[i];
    if (!location) continue;
    if (i >= max_shader_stage_images) fatal("too many images: a shader can sample at most 12 textures");
    const ResolvedTexture texture = resolve(textures[i]);
    cache_.bind_texture(i, texture.target, texture.name);
    // A sampler's unit number is stored in the program object, so one glUniform1i per shader and
    // image is enough; later calls just bind the texture.
    if (!shader.image_units_set[i]) {
      glUniform1i(*location, static_cast<GLint>(i));
      shader.image_units_set[i] = true;
    }
  }

  const BufferRecord& indices = buffer_record(index_buffer);
  cache_.bind_buffer(GL_ELEMENT_ARRAY_BUFFER, indices.gl_buf, indices.index_type);

  // Goes through every location up to the limit, not just the pipeline's slots, so that attributes
  // left enabled by a longer earlier layout are found and switched off.
  for (std::size_t location = 0; location < max_vertex_attributes; ++location) {
    const std::optional<VertexAttributeInternal>* slot =
        location < pipeline.layout.size() ? &pipeline.layout[location] : nullptr;
    std::optional<CachedAttribute>& cached = cache_.attributes[location];
    const auto index = static_cast<GLuint>(location);
    if (slot != nullptr && slot->has_value()) {
      const VertexAttributeInternal& attribute = **slot;
      if (attribute.buffer_index >= vertex_buffers.size()) fatal("Attribute index outside of vertex_buffers length");
      const BufferRecord& vertices = buffer_record(vertex_buffers[attribute.buffer_index]);
      // The GL buffer name is part of the comparison, so the same layout over another buffer is
      // specified again.
      const CachedAttribute wanted{attribute, vertices.gl_buf};
      if (cached == wanted) continue;
      // glVertexAttribPointer and its integer form record the buffer bound to GL_ARRAY_BUFFER at
      // the time of the call, so the bind must come first.
      cache_.bind_buffer(GL_ARRAY_BUFFER, vertices.gl_buf, std::nullopt);
      const auto* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(attribute.offset));
      // GL numbers its integer types from GL_BYTE to GL_UNSIGNED_INT without a gap, with GL_FLOAT
      // just above. Integers keep their type in the shader unless integer_as_float is set; then
      // they are converted without normalising, so a byte of 255 reads as 255.0.
      if (attribute.type >= GL_BYTE && attribute.type <= GL_UNSIGNED_INT && !attribute.integer_as_float) {
        glVertexAttribIPointer(index, attribute.size, attribute.type, attribute.stride, offset);
      } else {
        glVertexAttribPointer(index, attribute.size, attribute.type, GL_FALSE, attribute.stride, offset);
      }
      if (info_.features.instancing) glVertexAttribDivisor(index, static_cast<GLuint>(attribute.divisor));
      glEnableVertexAttribArray(index);
      cached = wanted;
    } else if (cached) {
      glDisableVertexAttribArray(index);
      cached.reset();
    }
  }
}

// Reads the block as tightly packed 4-byte units in the order of the shader's uniforms, with no
// padding. Float1, Float3 and Mat4 start at units 0, 1 and 4 and need 80 bytes in all. A larger
// size is accepted, a smaller one is fatal.
void GlContext::apply_uniforms_from_bytes(const void* start, std::size_t size) {
  if (!cache_.cur_pipeline) fatal("apply_uniforms without an applied pipeline");
  const PipelineInternal& pipeline = pipeline_record(*cache_.cur_pipeline);
  const ShaderInternal& shader = shader_record(pipeline.shader);

  const auto* units = static_cast<const std::uint8_t*>(start);
  std::uint64_t offset = 0;  // in 4-byte units
  for (const UniformInternal& uniform : shader.uniforms) {
    const std::uint64_t count = component_count(uniform.uniform_type) * std::uint64_t(uniform.array_count);
    if (4 * (offset + count) > size) fatal("Uniforms struct does not match shader uniforms layout");
    if (uniform.location) {
      const GLint location = *uniform.location;
      const GLsizei n = uniform.array_count;
      const auto* floats = reinterpret_cast<const GLfloat*>(units + 4 * offset);
      const auto* ints = reinterpret_cast<const GLint*>(units + 4 * offset);
      switch (uniform.uniform_type) {
        case UniformType::Float1: glUniform1fv(location, n, floats); break;
        case UniformType::Float2: glUniform2fv(location, n, floats); break;
        case UniformType::Float3: glUniform3fv(location, n, floats); break;
        case UniformType::Float4: glUniform4fv(location, n, floats); break;
        case UniformType::Int1: glUniform1iv(location, n, ints); break;
        case UniformType::Int2: glUniform2iv(location, n, ints); break;
        case UniformType::Int3: glUniform3iv(location, n, ints); break;
        case UniformType::Int4: glUniform4iv(location, n, ints); break;
        case UniformType::Mat4: glUniformMatrix4fv(location, n, GL_FALSE, floats); break;
      }
    }
    // The offset also moves past a uniform without a location, since its bytes are still in the
    // block.
    offset += count;
  }
}

// Draws with the pipeline and index type held in the cache, so apply_pipeline and
// apply_bindings_from_slice come first. Without instancing, any instance count but 1, zero
// included, drops the call with a message.
void GlContext::draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) {
  if (!cache_.cur_pipeline) fatal("Drawing without any binded pipeline");
  if (!info_.features.instancing && num_instances != 1) {
    std::fputs("Instanced rendering is not supported by the GPU\nIgnoring this draw call\n", stderr);
    return;
  }
  const PipelineInternal& pipeline = pipeline_record(*cache_.cur_pipeline);
  if (!cache_.index_type) fatal("Unset index buffer type");
  GLenum type = 0;
  // The cached index type is the size of one index in bytes.
  switch (*cache_.index_type) {
    case 1: type = GL_UNSIGNED_BYTE; break;
    case 2: type = GL_UNSIGNED_SHORT; break;
    case 4: type = GL_UNSIGNED_INT; break;
    default: fatal("Unsupported index buffer type!");
  }
  // GL wants a byte offset into the bound index buffer: element 6 of 2-byte indices is byte 12.
  // The product is taken in 64 bits because 600000000 * 4 would overflow 32-bit arithmetic.
  const auto offset = static_cast<std::uintptr_t>(std::int64_t{base_element} * std::int64_t(*cache_.index_type));
  glDrawElementsInstanced(gl_primitive(pipeline.params.primitive_type), num_elements, type,
                          reinterpret_cast<const void*>(offset), num_instances);
}

}  // namespace tarnel::graphics::gl
