/*
 * Creates materials and selects the pipeline to draw with. The pipeline sits behind a shared
 * guard, which deletes it from the context when its last owner goes.
 */
#include "orvale/material.h"

#include "orvale/context.h"

namespace orvale::material {

// Goes through get_context, so the last owner has to be released on the framework's thread.
GlPipelineGuarded::~GlPipelineGuarded() { get_context().gl.delete_pipeline(pipeline_); }

std::expected<Material, error::Error> load_material(const tarnel::graphics::ShaderSource& source,
                                                    MaterialParams params) {
  Context& context = get_context();
  auto pipeline = context.gl.make_pipeline(*context.backend, source, params.pipeline_params, std::move(params.uniforms),
                                           std::move(params.textures));
  // On failure no guard has been made yet, so no deletion follows.
  if (!pipeline) return std::unexpected(std::move(pipeline.error()));
  return Material{std::make_shared<GlPipelineGuarded>(*pipeline)};
}

void gl_use_material(const Material& material) { get_context().gl.pipeline(material.pipeline->pipeline()); }

void gl_use_default_material() { get_context().gl.pipeline(std::nullopt); }

}  // namespace orvale::material
