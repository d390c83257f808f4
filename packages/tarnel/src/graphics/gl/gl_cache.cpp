/*
 * Mirrors GL's buffer, texture and vertex attribute bindings so that a bind already in place costs
 * no bind call. Each change goes to GL and to the record together, which keeps the two in step as
 * long as no other code binds behind its back. Store and restore work as a pair around a borrowed
 * binding: store copies the record, the borrower binds freely, and restore binds the copy again if
 * it differs.
 */
#include "tarnel/graphics/gl/gl_cache.h"

#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using namespace tarnel::native::gl;

void GlCache::bind_buffer(std::uint32_t target, std::uint32_t buffer, std::optional<std::size_t> type) {
  if (target == GL_ARRAY_BUFFER) {
    if (vertex_buffer != buffer) {
      vertex_buffer = buffer;
      glBindBuffer(target, buffer);
    }
  } else {
    if (index_buffer != buffer) {
      index_buffer = buffer;
      glBindBuffer(target, buffer);
    }
    // Updated even when the bind is skipped, so the width always belongs to the latest request.
    index_type = type;
  }
}

void GlCache::store_buffer_binding(std::uint32_t target) {
  if (target == GL_ARRAY_BUFFER) {
    stored_vertex_buffer = vertex_buffer;
  } else {
    stored_index_buffer = index_buffer;
    stored_index_type = index_type;
  }
}

// With buffer 7 bound, store, bind 9 and restore end with 7 bound again. There is one saved slot
// per target, so pairs on the same target cannot nest.
void GlCache::restore_buffer_binding(std::uint32_t target) {
  if (target == GL_ARRAY_BUFFER) {
    if (stored_vertex_buffer != 0) {
      bind_buffer(target, stored_vertex_buffer, std::nullopt);
      stored_vertex_buffer = 0;
    }
  } else if (stored_index_buffer != 0) {
    bind_buffer(target, stored_index_buffer, stored_index_type);
    stored_index_buffer = 0;
  }
}

void GlCache::clear_buffer_bindings() {
  if (vertex_buffer != 0) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    vertex_buffer = 0;
  }
  if (index_buffer != 0) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    index_buffer = 0;
  }
  index_type.reset();
}

void GlCache::bind_texture(std::size_t unit, std::uint32_t target, std::uint32_t name) {
  // The unit is selected even when the bind is skipped, so later texture calls of the caller act
  // on this unit.
  glActiveTexture(GL_TEXTURE0 + static_cast<std::uint32_t>(unit));
  const CachedTexture wanted{target, name};
  if (textures[unit] != wanted) {
    glBindTexture(target, name);
    textures[unit] = wanted;
  }
}

void GlCache::store_texture_binding(std::size_t unit) { stored_texture = textures[unit]; }

void GlCache::restore_texture_binding(std::size_t unit) {
  glActiveTexture(GL_TEXTURE0 + static_cast<std::uint32_t>(unit));
  if (textures[unit] != stored_texture) {
    // An empty record has target 0, which GL does not accept; name 0 is then bound to the 2D
    // target.
    const std::uint32_t target = stored_texture.target == 0 ? GL_TEXTURE_2D : stored_texture.target;
    glBindTexture(target, stored_texture.name);
    textures[unit] = stored_texture;
  }
}

void GlCache::clear_texture_bindings() {
  for (std::size_t unit = 0; unit < textures.size(); ++unit) {
    if (textures[unit].name == 0) continue;
    glActiveTexture(GL_TEXTURE0 + static_cast<std::uint32_t>(unit));
    glBindTexture(textures[unit].target == 0 ? GL_TEXTURE_2D : textures[unit].target, 0);
    textures[unit] = {};
  }
}

void GlCache::forget_texture(std::uint32_t name) {
  for (CachedTexture& unit : textures) {
    if (unit.name == name) unit = {};
  }
  // The saved binding is dropped as well, or a later restore would bind the deleted name.
  if (stored_texture.name == name) stored_texture = {};
}

void GlCache::clear_vertex_attributes() {
  for (std::size_t location = 0; location < attributes.size(); ++location) {
    // A location with no entry is taken as disabled already.
    if (!attributes[location]) continue;
    glDisableVertexAttribArray(static_cast<std::uint32_t>(location));
    attributes[location].reset();
  }
}

}  // namespace tarnel::graphics::gl
