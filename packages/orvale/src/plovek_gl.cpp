/*
 * Merges pieces of geometry into draw calls on the CPU and replays them to the back end with one
 * projection. The setters record state; geometry compares it with the last draw call's copy,
 * extends that call or starts another, and appends to vertex and index arrays shared by all calls.
 * Drawing then gives each call its own buffers, pass and uniform values and empties the batch.
 * Draw call entries and their buffers are kept for reuse, so the live ones are those below
 * draw_calls_count_, not the whole vector.
 */
#include "orvale/plovek_gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kestrin_common/fatal.h"
#include "orvale/context.h"
#include "orvale/plovek_gl/shaders.h"
#include "orvale/telemetry.h"
#include "orvale/texture.h"
#include "orvale/thread_assert.h"
#include "tarnel/date.h"
#include "tarnel/log.h"

namespace orvale::plovek_gl {

using kestrin_common::fatal;
using namespace tarnel::graphics;

namespace {

// A starting reserve, not a limit: start_draw_call appends entries past it.
constexpr std::size_t draw_calls_capacity = 200;

// The low bit of the id picks lines and the next bit depth testing: 0 and 1 are triangles and
// lines without depth, 2 and 3 the same with it. current_pipeline computes ids by this rule, so
// the two must change together.
PipelineParams builtin_pipeline_params(std::size_t id) {
  PipelineParams params;
  params.primitive_type = id % 2 == 0 ? PrimitiveType::Triangles : PrimitiveType::Lines;
  params.depth_test = id < 2 ? Comparison::Always : Comparison::LessOrEqual;
  params.depth_write = id >= 2;
  params.color_blend =
      BlendState{Equation::Add, BlendFactor::of(BlendValue::SourceAlpha), BlendFactor::one_minus(BlendValue::SourceAlpha)};
  return params;
}

// The images and uniforms every framework shader starts with, ahead of a material's own.
ShaderMeta framework_meta() {
  ShaderMeta meta;
  // The order is the slot order that issue relies on: the call's texture goes to image 0 and the
  // screen texture to image 1.
  meta.images = {"Texture", "_ScreenTexture"};
  // PipelinesStorage::make_pipeline puts the same three uniforms in the same order at the front of
  // its byte layout. The two lists must stay in step, or the uniform bytes no longer fit the
  // shader's declaration.
  meta.uniforms.uniforms = {UniformDesc::new_("Projection", UniformType::Mat4),
                            UniformDesc::new_("Model", UniformType::Mat4),
                            UniformDesc::new_("_Time", UniformType::Float4)};
  return meta;
}

std::optional<Rect> to_rect(const std::optional<math::IRect>& rect) {
  if (!rect) return std::nullopt;
  return Rect{rect->x, rect->y, rect->w, rect->h};
}

template <class T>
std::span<const std::uint8_t> bytes_of(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

// Element-wise float equality of two matrices, without early exits so that it compiles to a few
// vector compares: the batcher makes this test for every piece of geometry.
bool same_matrix(const math::Mat4& a, const math::Mat4& b) {
  bool equal = true;
  for (std::size_t i = 0; i < a.size(); ++i) equal &= a[i] == b[i];
  return equal;
}

// A plain text search, so the name inside a shader comment counts too and costs a snapshot for
// each draw call of the material.
bool contains_screen_texture(const ShaderSource& source) {
  if (const auto* glsl = std::get_if<GlslSource>(&source)) {
    return glsl->fragment.find("_ScreenTexture") != std::string_view::npos;
  }
  return std::get<MslSource>(source).program.find("_ScreenTexture") != std::string_view::npos;
}

}  // namespace

ShaderSource main_shader_source(RenderingBackend& backend) {
  if (backend.info().backend == BackendKind::OpenGl) return GlslSource{shaders::main_vertex, shaders::main_fragment};
  return MslSource{shaders::main_metal};
}

PlovekGl::PlovekGl(RenderingBackend& backend, std::size_t max_vertices, std::size_t max_indices)
    : max_vertices_(max_vertices), max_indices_(max_indices) {
  // One opaque white texel leaves the colour unchanged when the main shader multiplies by it, so
  // untextured geometry needs no shader of its own.
  constexpr std::array<std::uint8_t, 4> white{255, 255, 255, 255};
  white_texture_ = backend.new_texture_from_rgba8(1, 1, white);

  const auto shader = backend.new_shader(main_shader_source(backend), framework_meta());
  if (!shader) fatal("Failed to load shader: " + to_string(shader.error()));

  // current_pipeline computes slots 0 to 3 without a lookup, so the built-in pipelines must take
  // them before any material does. Their uniform lists are empty because the storage adds the
  // framework's three itself.
  for (std::size_t id = 0; id < 4; ++id) {
    const GlPipeline pipeline = pipelines_.make_pipeline(backend, *shader, builtin_pipeline_params(id), false, {}, {});
    if (pipeline.index != id) {
      fatal("assertion failed: the built-in pipeline " + std::to_string(id) + " got " + to_string(pipeline));
    }
  }

  state_.snapshotter = MagicSnapshotter::new_(backend);
  draw_calls_.reserve(draw_calls_capacity);
  draw_calls_bindings_.reserve(draw_calls_capacity);
  start_time_ = tarnel::date::now();
  vertices_.reserve(max_vertices);
  indices_.reserve(max_indices);
}

std::expected<GlPipeline, error::Error> PlovekGl::make_pipeline(RenderingBackend& backend, const ShaderSource& source,
                                                                const PipelineParams& params,
                                                                std::vector<UniformDesc> uniforms,
                                                                std::vector<std::string> textures) {
  ShaderMeta meta = framework_meta();
  for (const std::string& name : textures) {
    if (name == "Texture") {
      fatal(
          "you can't use name `Texture` for your texture. This name is reserved for the texture that will be drawn "
          "with that material");
    }
    if (name == "_ScreenTexture") {
      fatal("you can't use name `_ScreenTexture` for your texture in shaders. This name is reserved for screen texture");
    }
    // Texture k of the material becomes image 2 + k, the slot where issue binds it.
    meta.images.push_back(name);
  }
  meta.uniforms.uniforms.insert(meta.uniforms.uniforms.end(), uniforms.begin(), uniforms.end());

  const bool wants_screen_texture = contains_screen_texture(source);
  auto shader = backend.new_shader(source, meta);
  if (!shader) return std::unexpected(error::ShaderError{std::move(shader.error())});
  return pipelines_.make_pipeline(backend, *shader, params, wants_screen_texture, std::move(uniforms),
                                  std::move(textures));
}

void PlovekGl::delete_pipeline(GlPipeline pipeline) { pipelines_.delete_pipeline(pipeline); }

void PlovekGl::texture(const texture::Texture2D* texture) {
  (void)get_context();
  change(state_.texture, texture != nullptr ? std::optional(texture->raw_texture_id()) : std::nullopt);
}

void PlovekGl::pipeline(std::optional<GlPipeline> pipeline) {
  // Setting the same material again keeps the batch. A change raises break_batching, which stays
  // up until a draw call is started, so going from one material to another and back with no
  // geometry between still splits the batch.
  if (state_.pipeline == pipeline) return;
  state_.break_batching = true;
  state_.pipeline = pipeline;
}

// Material, render pass, viewport, draw mode and depth test carry over into the next frame. The
// stack keeps one identity matrix because its back() is read for each new draw call.
void PlovekGl::reset() {
  state_.clip.reset();
  state_.texture.reset();
  state_.model_stack.assign(1, math::identity());
  state_changed_ = true;
  draw_calls_count_ = 0;
}

// A material wins over draw mode and depth test. Without one, depth testing with lines gives 2 * 1
// + 1 = 3.
GlPipeline PlovekGl::current_pipeline() const {
  if (state_.pipeline) return *state_.pipeline;
  const std::size_t lines = state_.draw_mode == DrawMode::Lines ? 1 : 0;
  return GlPipeline{2 * static_cast<std::size_t>(state_.depth_test_enable) + lines};
}

bool PlovekGl::extends_last_call(GlPipeline pipeline, std::size_t vertex_count, std::size_t index_count) const {
  if (draw_calls_count_ == 0 || state_.break_batching) return false;
  const DrawCall& last = draw_calls_[draw_calls_count_ - 1];
  // The counts passed in are already clamped to the maxima, so the subtractions cannot wrap. The
  // test is strict: with a maximum of 100 and 60 vertices in the call, 39 more fit but 40 start a
  // new call.
  const bool room = last.vertices_count < max_vertices_ - vertex_count && last.indices_count < max_indices_ - index_count;
  // Unchanged since the last call was found to match: only its room decides.
  if (!state_changed_) return room && last.pipeline == pipeline;
  // The matrix comes last, so its sixteen compares run only when all else matches.
  return last.texture == state_.texture && last.clip == state_.clip && last.viewport == state_.viewport &&
         last.pipeline == pipeline && last.render_pass == state_.render_pass && last.draw_mode == state_.draw_mode &&
         room && last.capture == state_.capture && same_matrix(last.model, state_.model_stack.back());
}

bool PlovekGl::extends_or_starts(GlPipeline pipeline, std::size_t vertex_count, std::size_t index_count) {
  if (extends_last_call(pipeline, vertex_count, index_count)) {
    // The state is now known to equal the last call, so the next pieces can skip the full
    // comparison. On both paths at least one draw call exists afterwards, which geometry needs
    // when it indexes the last one.
    state_changed_ = false;
    return true;
  }
  start_draw_call(pipeline);
  return false;
}

void PlovekGl::start_draw_call(GlPipeline pipeline) {
  // Entries left from earlier batches are reused, which is why every field is set again below.
  if (draw_calls_count_ == draw_calls_.size()) draw_calls_.emplace_back();
  DrawCall& call = draw_calls_[draw_calls_count_];
  call.textures.clear();
  call.uniforms.reset();
  if (state_.pipeline) {
    PipelineExt& material = pipelines_.get(*state_.pipeline);
    // Textures follow the order in which the material declared them, with white for a name that
    // has none set, so the list lines up with the image slots.
    for (const std::string& name : material.textures) {
      const auto bound = material.textures_data.find(name);
      call.textures.push_back(bound != material.textures_data.end() ? bound->second : white_texture_);
    }
    // A copy of the whole uniform block: values set on the material later do not alter this call.
    call.uniforms = material.uniforms_data;
  }
  call.texture = state_.texture;
  call.vertices_count = 0;
  call.indices_count = 0;
  call.clip = state_.clip;
  call.viewport = state_.viewport;
  call.model = state_.model_stack.back();
  call.pipeline = pipeline;
  call.render_pass = state_.render_pass;
  call.draw_mode = state_.draw_mode;
  call.capture = state_.capture;
  // The start is the array's current size, not zero: after clear or reset the vertices of dropped
  // calls remain until the next draw, and a new call begins behind them.
  call.vertices_start = vertices_.size();
  call.indices_start = indices_.size();
  ++draw_calls_count_;
  state_.break_batching = false;
  state_changed_ = false;
}

void PlovekGl::geometry(std::span<const Vertex> vertices, std::span<const std::uint16_t> indices) {
  if (vertices.size() >= max_vertices_ || indices.size() >= max_indices_) {
    tarnel::log::__private_api_log_lit("geometry() exceeded max drawcall size, clamping");
  }
  // The GPU buffers of a draw call hold exactly these maxima, so a larger piece could not be
  // uploaded.
  vertices = vertices.first(std::min(vertices.size(), max_vertices_));
  indices = indices.first(std::min(indices.size(), max_indices_));

  const GlPipeline pipeline = current_pipeline();
  (void)extends_or_starts(pipeline, vertices.size(), indices.size());

  DrawCall& call = draw_calls_[draw_calls_count_ - 1];
  for (const Vertex& vertex : vertices) vertices_.push_back(vertex);
  // Read before the count grows: if the call already holds 4 vertices, the incoming indices 0, 1,
  // 2 are stored as 4, 5, 6.
  const auto base = static_cast<std::uint16_t>(call.vertices_count);
  for (const std::uint16_t index : indices) indices_.push_back(static_cast<std::uint16_t>(index + base));
  call.vertices_count += vertices.size();
  call.indices_count += indices.size();
  call.texture = state_.texture;
}

void PlovekGl::clear(RenderingBackend& backend, color::Color color) {
  backend.begin_pass(state_.render_pass, to_rect(state_.viewport), to_rect(state_.clip),
                     PassAction::clear(Color{color.r, color.g, color.b, color.a}, 1.0f, std::nullopt));
  backend.end_render_pass();
  draw_calls_count_ = 0;
}

// Makes one vertex and one index buffer per draw call entry, each as large as a call may get, so
// that entry i pairs with bindings i. Neither list shrinks, so buffers are created only when a
// batch needs more calls than those before it.
void PlovekGl::grow_bindings(RenderingBackend& backend) {
  while (draw_calls_.size() > draw_calls_bindings_.size()) {
    const BufferId vertex_buffer = backend.new_buffer(BufferType::VertexBuffer, BufferUsage::Stream,
                                                      BufferSource::empty(max_vertices_ * sizeof(Vertex), sizeof(Vertex)));
    const BufferId index_buffer =
        backend.new_buffer(BufferType::IndexBuffer, BufferUsage::Stream,
                           BufferSource::empty(max_indices_ * sizeof(std::uint16_t), sizeof(std::uint16_t)));
    draw_calls_bindings_.push_back(Bindings{{vertex_buffer}, index_buffer, {white_texture_, white_texture_}});
  }
  if (draw_calls_.size() != draw_calls_bindings_.size()) {
    fatal("assertion failed: draw_calls.len() == draw_calls_bindings.len()");
  }
}

void PlovekGl::draw(RenderingBackend& backend, const math::Mat4& projection) {
  grow_bindings(backend);
  const auto time = static_cast<float>(tarnel::date::now() - start_time_);
  // Computed once, so all calls of this draw see the same time; at time 0 the value is (0, 0, 1,
  // 0).
  const std::array<float, 4> time_value{time, std::sin(time), std::cos(time), 0.0f};
  const std::size_t count = std::min(draw_calls_count_, draw_calls_bindings_.size());
  for (std::size_t i = 0; i < count; ++i) issue(backend, draw_calls_[i], draw_calls_bindings_[i], projection, time_value);
  draw_calls_count_ = 0;
  vertices_.clear();
  indices_.clear();
}

void PlovekGl::issue(RenderingBackend& backend, DrawCall& call, Bindings& bindings, const math::Mat4& projection,
                     const std::array<float, 4>& time) {
  PipelineExt& pipeline = pipelines_.get(call.pipeline);
  // Taken before this call draws, so the screen texture shows the target without this call's own
  // geometry.
  if (pipeline.wants_screen_texture) state_.snapshotter.snapshot(backend, call.render_pass);
  // No clear is requested, so calls into the same target draw over one another in batch order.
  backend.begin_pass(call.render_pass, to_rect(call.viewport), to_rect(call.clip), PassAction::nothing());

  // subspan does not check its range, so a bad one must stop here.
  if (call.vertices_start + call.vertices_count > vertices_.size() ||
      call.indices_start + call.indices_count > indices_.size()) {
    fatal("range end index out of range for the batch buffers");
  }
  backend.buffer_update(bindings.vertex_buffers[0],
                        BufferSource::slice(std::span<const Vertex>(vertices_).subspan(call.vertices_start,
                                                                                         call.vertices_count)));
  backend.buffer_update(bindings.index_buffer,
                        BufferSource::slice(std::span<const std::uint16_t>(indices_).subspan(call.indices_start,
                                                                                               call.indices_count)));

  bindings.images[0] = call.texture.value_or(white_texture_);
  bindings.images[1] = state_.snapshotter.screen_texture.value_or(white_texture_);
  const std::size_t wanted_images = 2 + pipeline.textures.size();
  // This entry may have served a pipeline with fewer images before. It only grows, and each slot
  // the material uses is written again below.
  if (bindings.images.size() < wanted_images) bindings.images.resize(wanted_images, white_texture_);
  for (std::size_t k = 0; k < pipeline.textures.size(); ++k) {
    bindings.images[2 + k] = k < call.textures.size() ? call.textures[k] : white_texture_;
  }
  backend.apply_pipeline(pipeline.pipeline);
  backend.apply_bindings(bindings);

  if (call.uniforms) {
    if (call.uniforms->size() > pipeline.uniforms_data.size()) {
      fatal("range end index out of range for the pipeline's uniform bytes");
    }
    // The copy covers the whole block, framework uniforms included, so Projection, Model and _Time
    // must be written after it.
    std::memcpy(pipeline.uniforms_data.data(), call.uniforms->data(), call.uniforms->size());
  }
  pipeline.set_uniform("Projection", bytes_of(projection));
  pipeline.set_uniform("Model", bytes_of(call.model));
  pipeline.set_uniform("_Time", bytes_of(time));
  backend.apply_uniforms_from_bytes(pipeline.uniforms_data.data(), pipeline.uniforms_data.size());
  // The buffers hold this call alone, so drawing starts at element 0.
  backend.draw(0, static_cast<std::int32_t>(call.indices_count), 1);
  backend.end_render_pass();

  if (call.capture) telemetry::track_drawcall(pipeline.pipeline, bindings, call.indices_count);
  call.vertices_count = 0;
  call.indices_count = 0;
  call.vertices_start = 0;
  call.indices_start = 0;
}

}  // namespace orvale::plovek_gl
