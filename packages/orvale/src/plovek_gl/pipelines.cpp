/*
 * Stores pipelines in a fixed array of slots and packs their uniform values into one byte block
 * each. Creating a pipeline lays out the framework's uniforms and then the caller's, and records
 * an offset and size for each; set_uniform later uses that record to overwrite bytes in place. The
 * batcher sends the block to the back end as it stands, so the layout made at creation must match
 * the shader's uniform list.
 */
#include "orvale/plovek_gl/pipelines.h"

#include <algorithm>
#include <cstring>

#include "kestrin_common/fatal.h"
#include "orvale/plovek_gl/vertex.h"
#include "tarnel/log.h"

namespace orvale::plovek_gl {

using kestrin_common::fatal;
using namespace tarnel::graphics;

std::string to_string(GlPipeline pipeline) { return "GlPipeline(" + std::to_string(pipeline.index) + ")"; }

std::size_t uniform_type_size(UniformType type) {
  switch (type) {
    case UniformType::Float1: return 4;
    case UniformType::Float2: return 8;
    case UniformType::Float3: return 12;
    case UniformType::Float4: return 16;
    case UniformType::Int1: return 4;
    case UniformType::Int2: return 8;
    case UniformType::Int3: return 12;
    case UniformType::Int4: return 16;
    case UniformType::Mat4: return 64;
  }
  // Reached only by a value outside the enumerators.
  return 4;
}

void PipelineExt::set_uniform(std::string_view name, std::span<const std::uint8_t> value) {
  // The first match wins, so a caller's uniform that repeats a framework name is never reached by
  // name.
  const auto found = std::find_if(uniforms.begin(), uniforms.end(), [&](const Uniform& u) { return u.name == name; });
  if (found == uniforms.end()) {
    tarnel::log::__private_api_log_lit("Trying to set non-existing uniform: " + std::string(name));
    return;
  }
  const std::size_t type_size = uniform_type_size(found->uniform_type);
  if (type_size != value.size()) {
    tarnel::log::__private_api_log_lit("Trying to set uniform " + found->name + " sized " + std::to_string(type_size) +
                                       " bytes value of " + std::to_string(value.size()) + " bytes");
    return;
  }
  // Catches arrays, whose recorded size is a multiple of the type size: a Float4 with array_count
  // 3 has 48 bytes, so a 16-byte value passes the check above and stops here.
  if (found->byte_size != value.size()) {
    tarnel::log::__private_api_log_lit("set_uniform do not support uniform arrays");
    return;
  }
  std::memcpy(uniforms_data.data() + found->byte_offset, value.data(), value.size());
}

GlPipeline PipelinesStorage::make_pipeline(RenderingBackend& backend, ShaderId shader, const PipelineParams& params,
                                           bool wants_screen_texture, std::vector<UniformDesc> uniforms,
                                           std::vector<std::string> textures) {
  const std::vector<BufferLayout> layouts{BufferLayout{}};
  const std::vector<VertexAttribute> attributes = vertex_attributes();
  const PipelineId pipeline = backend.new_pipeline(layouts, attributes, shader, params);

  // A freed index goes to a later pipeline, so a handle must not be used once its slot has been
  // deleted.
  const auto free_slot = std::find_if(pipelines_.begin(), pipelines_.end(), [](const auto& slot) { return !slot; });
  if (free_slot == pipelines_.end()) fatal("Pipelines amount exceeded");

  // Each insert goes to the front, so the reverse order here yields Projection, Model, _Time.
  uniforms.insert(uniforms.begin(), UniformDesc::new_("_Time", UniformType::Float4));
  uniforms.insert(uniforms.begin(), UniformDesc::new_("Model", UniformType::Mat4));
  uniforms.insert(uniforms.begin(), UniformDesc::new_("Projection", UniformType::Mat4));

  PipelineExt ext{pipeline, wants_screen_texture, {}, {}, std::move(textures), {}};
  // Offsets are packed without padding: Projection at 0, Model at 64, _Time at 128, and the
  // caller's first uniform at 144. If that one is a Float1, the next begins at 148.
  std::size_t offset = 0;
  for (UniformDesc& desc : uniforms) {
    const std::size_t size = uniform_type_size(desc.uniform_type) * desc.array_count;
    ext.uniforms.push_back({std::move(desc.name), desc.uniform_type, offset, size});
    offset += size;
  }
  ext.uniforms_data.assign(offset, 0);
  *free_slot = std::move(ext);
  return GlPipeline{static_cast<std::size_t>(free_slot - pipelines_.begin())};
}

// The reference stays valid while the slot is occupied; the array is fixed, so making other
// pipelines does not move it.
PipelineExt& PipelinesStorage::get(GlPipeline pipeline) {
  if (pipeline.index >= max_pipelines) {
    fatal("index out of bounds: the len is 32 but the index is " + std::to_string(pipeline.index));
  }
  std::optional<PipelineExt>& slot = pipelines_[pipeline.index];
  if (!slot) fatal("called `Option::unwrap()` on an empty pipeline slot: " + to_string(pipeline));
  return *slot;
}

// Answers false for an index out of range, where get would stop the program.
bool PipelinesStorage::occupied(GlPipeline pipeline) const {
  return pipeline.index < max_pipelines && pipelines_[pipeline.index].has_value();
}

void PipelinesStorage::delete_pipeline(GlPipeline pipeline) {
  if (pipeline.index >= max_pipelines) {
    fatal("index out of bounds: the len is 32 but the index is " + std::to_string(pipeline.index));
  }
  // Emptying a slot that is already empty does nothing.
  pipelines_[pipeline.index].reset();
}

}  // namespace orvale::plovek_gl
