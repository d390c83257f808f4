// GlContext: vertex and index buffers.

#include "kestrin_common/fatal.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/graphics/gl/gl_tables.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using kestrin_common::fatal;
using namespace tarnel::native::gl;

// Storage is allocated at full size first and filled only when the source is a slice; with any
// other source the contents stay undefined until buffer_update writes them. An index buffer keeps
// its element size as index width, which later updates must match.
BufferId GlContext::new_buffer(BufferType type, BufferUsage usage, const BufferSource& source) {
  const std::size_t element_size = source.element_size();
  std::optional<std::size_t> index_type;
  if (type == BufferType::IndexBuffer) {
    if (element_size != 1 && element_size != 2 && element_size != 4) fatal("unsupported index buffer dimension");
    index_type = element_size;
  }
  const std::uint32_t target = gl_buffer_target(type);
  const std::size_t size = source.size();

  GLuint name = 0;
  glGenBuffers(1, &name);
  // The save has to come before the bind, because bind_buffer overwrites the recorded binding that
  // the restore puts back.
  cache_.store_buffer_binding(target);
  cache_.bind_buffer(target, name, index_type);
  glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, gl_usage(usage));
  if (const auto* slice = std::get_if<BufferSource::Slice>(&source.data)) {
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(size), slice->start);
  }
  cache_.restore_buffer_binding(target);
  return buffers_.insert({name, type, size, index_type});
}

void GlContext::buffer_update(BufferId buffer, const BufferSource& source) {
  const auto* slice = std::get_if<BufferSource::Slice>(&source.data);
  if (slice == nullptr) fatal("buffer_update expects BufferSource::slice");
  const BufferRecord& record = buffer_record(buffer);
  if (record.type == BufferType::IndexBuffer && record.index_type != slice->element_size) {
    fatal("assertion failed: element_size == buffer.index_type");
  }
  // A smaller slice is accepted and written from offset 0, so 40 bytes into a 100-byte buffer
  // leave the last 60 as they were.
  if (slice->size > record.size) fatal("assertion failed: size <= buffer.size");
  const std::uint32_t target = gl_buffer_target(record.type);
  cache_.store_buffer_binding(target);
  cache_.bind_buffer(target, record.gl_buf, record.index_type);
  glBufferSubData(target, 0, static_cast<GLsizeiptr>(slice->size), slice->start);
  cache_.restore_buffer_binding(target);
}

std::size_t GlContext::buffer_size(BufferId buffer) { return buffer_record(buffer).size; }

void GlContext::delete_buffer(BufferId buffer) {
  const BufferRecord record = buffer_record(buffer);
  glDeleteBuffers(1, &record.gl_buf);
  // GL may hand a deleted name out again. If the cache still recorded it, the bind of a new buffer
  // with that name would be skipped, and an attribute entry could match a buffer that no longer
  // exists. Both caches are therefore emptied, whichever buffer was deleted.
  cache_.clear_buffer_bindings();
  cache_.clear_vertex_attributes();
  buffers_.records.erase(buffer);
}

}  // namespace tarnel::graphics::gl
