// GlContext: creation, feature detection, the cache reset, and the lookups of its records.

#include "tarnel/graphics/gl/gl_context.h"

#include <string>

#include "kestrin_common/fatal.h"
#include "kestrin_common/utf8.h"
#include "tarnel/graphics/gl/gl_tables.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using kestrin_common::fatal;
using namespace tarnel::native::gl;

// An empty text counts as GL 2, which turns instancing and resolve attachments off. "3.3.0" turns
// both on and sets glsl_330. "OpenGL ES 3.0" also turns both on but sets glsl_300_es, and no
// desktop flag, since those tests look at the leading digit.
ContextInfo context_info_from_version(std::string_view version) {
  const bool gl2 = version.empty() || version.starts_with("2") || version.starts_with("OpenGL ES 2");
  const bool webgl1 = version == "WebGL 1.0";

  ContextInfo info;
  info.backend = BackendKind::OpenGl;
  info.version_text = std::string(version);
  info.features.instancing = !gl2;
  info.features.resolve_attachments = !gl2 && !webgl1;
  info.glsl.glsl_300_es = version.find("OpenGL ES 3") != std::string_view::npos;
  // 3.2 and 3.3 are tested before the bare "3", which would match them too.
  if (version.starts_with("3.2")) {
    info.glsl.glsl_150 = true;
  } else if (version.starts_with("4") || version.starts_with("3.3")) {
    info.glsl.glsl_330 = true;
  } else if (version.starts_with("3")) {
    info.glsl.glsl_130 = true;
  }
  info.glsl.glsl_100 = true;
  info.glsl.glsl_100_ext = false;
  return info;
}

GlContext::GlContext(DrawableSize drawable_size) : drawable_size_(std::move(drawable_size)) {
  // The window's framebuffer is read from GL rather than taken as 0, so the right one must be
  // bound when the context is constructed.
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  window_framebuffer_ = static_cast<std::uint32_t>(framebuffer);

  // One vertex array object, bound for the life of the context.
  GLuint vertex_array = 0;
  glGenVertexArrays(1, &vertex_array);
  // Core profiles refuse vertex attribute setup and draws without a bound vertex array object.
  glBindVertexArray(vertex_array);

  const GLubyte* version = glGetString(GL_VERSION);
  // glGetString gives null on failure; the empty text then selects the GL 2 feature set.
  const std::string_view text = version ? reinterpret_cast<const char*>(version) : "";
  if (!kestrin_common::is_valid_utf8(text)) fatal("GL_VERSION is not valid UTF-8");
  info_ = context_info_from_version(text);
}

GlContext::~GlContext() = default;

ContextInfo GlContext::info() { return info_; }

// Meant for after foreign code has used GL. Buffers, textures and attributes are unbound in GL
// wherever the cache records something, while the remaining state is only forgotten.
void GlContext::reset_cache() {
  cache_.clear_buffer_bindings();
  cache_.clear_texture_bindings();
  cache_.clear_vertex_attributes();
  cache_.cur_pipeline.reset();
  // Foreign code may have changed the sampler uniforms, so each image's unit has to be set again.
  for (auto& [id, shader] : shaders_.records) shader.image_units_set.assign(shader.images.size(), false);
  // GL's defaults are assumed from here on; nothing is pushed to GL.
  cache_.cull_face = CullFace::Nothing;
  cache_.color_blend.reset();
  cache_.alpha_blend.reset();
  cache_.stencil.reset();
  cache_.color_write = ColorMask{};
}

// A raw GL name has no record, so its parameters are defaults and its target is always 2D. For a
// managed texture the record pointer leads into textures_ and is valid only until that vector
// grows.
GlContext::ResolvedTexture GlContext::resolve(TextureId texture) {
  if (!texture.is_managed()) {
    const RawId raw = texture.raw();
    if (raw.kind == RawId::Kind::Metal) fatal("Metal texture in OpenGL context!");
    return {nullptr, raw.gl_name(), false, TextureParams{}, GL_TEXTURE_2D};
  }
  // Managed ids are indices into textures_, so an index past the end was not issued by this
  // context.
  if (texture.index() >= textures_.size()) fatal("unknown texture id");
  TextureRecord& record = textures_[texture.index()];
  return {&record, record.name, record.storage == TextureRecord::Storage::Renderbuffer, record.params,
          gl_texture_target(record.params.kind)};
}

void GlContext::stop_unknown_id(std::string_view kind) { fatal("unknown " + std::string(kind) + " id"); }

// The registries are maps, so a returned reference survives the insertion of other records and
// ends only when its own record is erased.
GlContext::ShaderInternal& GlContext::shader_record(ShaderId shader) { return shaders_.get(shader, "shader"); }

GlContext::PipelineInternal& GlContext::pipeline_record(PipelineId pipeline) {
  return pipelines_.get(pipeline, "pipeline");
}

GlContext::RenderPassInternal& GlContext::pass_record(RenderPassId pass) { return passes_.get(pass, "render pass"); }

GlContext::BufferRecord& GlContext::buffer_record(BufferId buffer) { return buffers_.get(buffer, "buffer"); }

}  // namespace tarnel::graphics::gl
