#pragma once

// Materials: a custom shader pipeline of the batcher, shared by handle; the pipeline slot is freed
// when the last handle goes.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "orvale/error.h"
#include "orvale/plovek_gl/pipelines.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::material {

class GlPipelineGuarded {
 public:
  explicit GlPipelineGuarded(plovek_gl::GlPipeline pipeline) : pipeline_(pipeline) {}
  GlPipelineGuarded(const GlPipelineGuarded&) = delete;
  GlPipelineGuarded& operator=(const GlPipelineGuarded&) = delete;
  // Frees the pipeline slot (main thread only).
  ~GlPipelineGuarded();

  [[nodiscard]] plovek_gl::GlPipeline pipeline() const { return pipeline_; }

 private:
  plovek_gl::GlPipeline pipeline_;
};

struct Material {
  std::shared_ptr<GlPipelineGuarded> pipeline;
};

struct MaterialParams {
  tarnel::graphics::PipelineParams pipeline_params;
  std::vector<tarnel::graphics::UniformDesc> uniforms;
  std::vector<std::string> textures;
};

[[nodiscard]] std::expected<Material, error::Error> load_material(const tarnel::graphics::ShaderSource& source,
                                                                  MaterialParams params);

// Makes the material's pipeline the batcher's current one.
void gl_use_material(const Material& material);
// Returns to the built-in pipelines.
void gl_use_default_material();

}  // namespace orvale::material
