#pragma once

// The batcher's pipeline storage: 32 slots, the four built-in pipelines first, then materials. Each
// slot keeps its uniform block layout and the current values of its uniforms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel/graphics/rendering_backend.h"

namespace orvale::plovek_gl {

// An index into the pipeline storage. 0 to 3 are the built-in pipelines.
struct GlPipeline {
  std::size_t index = 0;
  friend constexpr bool operator==(const GlPipeline&, const GlPipeline&) = default;
};

// "GlPipeline(3)".
[[nodiscard]] std::string to_string(GlPipeline pipeline);

inline constexpr std::size_t max_pipelines = 32;

// Bytes of a uniform type.
[[nodiscard]] std::size_t uniform_type_size(tarnel::graphics::UniformType type);

struct Uniform {
  std::string name;
  tarnel::graphics::UniformType uniform_type = tarnel::graphics::UniformType::Float1;
  std::size_t byte_offset = 0;
  std::size_t byte_size = 0;
};

struct PipelineExt {
  tarnel::graphics::PipelineId pipeline;
  bool wants_screen_texture = false;
  // Projection, Model and _Time first, then the caller's uniforms.
  std::vector<Uniform> uniforms;
  std::vector<std::uint8_t> uniforms_data;
  std::vector<std::string> textures;
  std::map<std::string, tarnel::graphics::TextureId, std::less<>> textures_data;

  // Writes a 16- or 64-byte value at the uniform's offset. Misuse (no such uniform, a type of
  // another size, an array) writes one line on standard error and changes nothing.
  void set_uniform(std::string_view name, std::span<const std::uint8_t> value);
};

class PipelinesStorage {
 public:
  // Creates the back-end pipeline and stores it in the first free slot; all slots taken stops the
  // program ("Pipelines amount exceeded").
  GlPipeline make_pipeline(tarnel::graphics::RenderingBackend& backend, tarnel::graphics::ShaderId shader,
                           const tarnel::graphics::PipelineParams& params, bool wants_screen_texture,
                           std::vector<tarnel::graphics::UniformDesc> uniforms, std::vector<std::string> textures);

  // The occupied slot; an index of 32 or more, or an empty slot, stops the program.
  [[nodiscard]] PipelineExt& get(GlPipeline pipeline);
  [[nodiscard]] bool occupied(GlPipeline pipeline) const;
  // Empties the slot (index 32 or more stops the program).
  void delete_pipeline(GlPipeline pipeline);

 private:
  std::array<std::optional<PipelineExt>, max_pipelines> pipelines_;
};

}  // namespace orvale::plovek_gl
