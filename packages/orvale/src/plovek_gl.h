#pragma once

// The immediate-mode batcher behind every drawing function of the framework. Drawing code appends
// vertices and indices through `geometry`; consecutive appends with the same render state merge
// into one `DrawCall`. Nothing reaches the GPU until `draw` issues one pass and one indexed draw
// per draw call with a projection matrix, and empties the batch. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvale/color.h"
#include "orvale/error.h"
#include "orvale/math.h"
#include "orvale/plovek_gl/pipelines.h"
#include "orvale/plovek_gl/snapshotter.h"
#include "orvale/plovek_gl/vertex.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::texture {
class Texture2D;
}

namespace orvale::plovek_gl {

enum class DrawMode : std::uint8_t { Triangles = 0, Lines = 1 };

// The batcher's main shader in the language of the back end: every built-in pipeline and the UI
// draw with it.
[[nodiscard]] tarnel::graphics::ShaderSource main_shader_source(tarnel::graphics::RenderingBackend& backend);

struct DrawCall {
  std::optional<tarnel::graphics::RenderPassId> render_pass;  // none: the window
  std::vector<tarnel::graphics::TextureId> textures;          // a material's extra textures
  std::optional<std::vector<std::uint8_t>> uniforms;          // a material's uniform values
  std::optional<tarnel::graphics::TextureId> texture;         // none: the white texture
  std::size_t vertices_count = 0;
  std::size_t indices_count = 0;
  std::size_t vertices_start = 0;
  std::size_t indices_start = 0;
  math::Mat4 model = math::identity();
  GlPipeline pipeline;
  std::optional<math::IRect> clip;
  std::optional<math::IRect> viewport;
  DrawMode draw_mode = DrawMode::Triangles;
  bool capture = false;
};

struct GlState {
  std::optional<GlPipeline> pipeline;  // the current material; none: the built-in pipelines
  MagicSnapshotter snapshotter;
  std::optional<tarnel::graphics::RenderPassId> render_pass;
  std::vector<math::Mat4> model_stack{math::identity()};
  std::optional<tarnel::graphics::TextureId> texture;
  std::optional<math::IRect> clip;
  std::optional<math::IRect> viewport;
  DrawMode draw_mode = DrawMode::Triangles;
  bool depth_test_enable = false;
  bool break_batching = false;
  bool capture = false;
};

class PlovekGl {
 public:
  PlovekGl(tarnel::graphics::RenderingBackend& backend, std::size_t max_vertices, std::size_t max_indices);

  // A material pipeline: the shader with the framework's images and uniforms in front of the
  // caller's. A back-end shader error is returned and nothing is stored.
  [[nodiscard]] std::expected<GlPipeline, error::Error> make_pipeline(
      tarnel::graphics::RenderingBackend& backend, const tarnel::graphics::ShaderSource& source,
      const tarnel::graphics::PipelineParams& params, std::vector<tarnel::graphics::UniformDesc> uniforms,
      std::vector<std::string> textures);
  void delete_pipeline(GlPipeline pipeline);

  // Sets the texture of new geometry; null: the white texture.
  void texture(const texture::Texture2D* texture);
  // The current material; none returns to the built-in pipelines. A change breaks the batch.
  void pipeline(std::optional<GlPipeline> pipeline);
  void draw_mode(DrawMode mode) { change(state_.draw_mode, mode); }
  void depth_test(bool enable) { change(state_.depth_test_enable, enable); }
  void render_pass(std::optional<tarnel::graphics::RenderPassId> pass) { change(state_.render_pass, pass); }
  void viewport(std::optional<math::IRect> viewport) { change(state_.viewport, viewport); }
  void scissor(std::optional<math::IRect> clip) { change(state_.clip, clip); }
  void capture(bool capture) { change(state_.capture, capture); }
  void push_model_matrix(const math::Mat4& matrix) {
    state_.model_stack.push_back(matrix);
    state_changed_ = true;
  }
  void pop_model_matrix() {
    if (state_.model_stack.size() > 1) state_.model_stack.pop_back();
    state_changed_ = true;
  }

  // The start of a frame: geometry batched but not drawn is dropped.
  void reset();

  // Appends one piece of geometry; indices are relative to the vertices given.
  void geometry(std::span<const Vertex> vertices, std::span<const std::uint16_t> indices);

  // Clears the current target (colour and depth 1.0) and drops the batched draw calls.
  void clear(tarnel::graphics::RenderingBackend& backend, color::Color color);

  // Issues every batched draw call with the projection and empties the batch.
  void draw(tarnel::graphics::RenderingBackend& backend, const math::Mat4& projection);

  [[nodiscard]] const GlState& state() const { return state_; }
  [[nodiscard]] std::size_t draw_calls_count() const { return draw_calls_count_; }
  [[nodiscard]] const DrawCall& draw_call(std::size_t index) const { return draw_calls_.at(index); }
  [[nodiscard]] std::size_t draw_call_entries() const { return draw_calls_.size(); }
  [[nodiscard]] std::span<const Vertex> batch_vertices() const { return vertices_; }
  [[nodiscard]] std::span<const std::uint16_t> batch_indices() const { return indices_; }
  [[nodiscard]] tarnel::graphics::TextureId white_texture() const { return white_texture_; }
  [[nodiscard]] PipelinesStorage& pipelines() { return pipelines_; }

 private:
  // Stores a state value; a different one makes the next geometry compare the whole state.
  template <class T>
  void change(T& field, const T& value) {
    if (field == value) return;
    field = value;
    state_changed_ = true;
  }
  [[nodiscard]] GlPipeline current_pipeline() const;
  [[nodiscard]] bool extends_last_call(GlPipeline pipeline, std::size_t vertex_count, std::size_t index_count) const;
  void start_draw_call(GlPipeline pipeline);
  // Extends the last draw call, or starts a new one; answers whether it extended.
  bool extends_or_starts(GlPipeline pipeline, std::size_t vertex_count, std::size_t index_count);
  void grow_bindings(tarnel::graphics::RenderingBackend& backend);
  void issue(tarnel::graphics::RenderingBackend& backend, DrawCall& call, tarnel::graphics::Bindings& bindings,
             const math::Mat4& projection, const std::array<float, 4>& time);

  GlState state_;
  // Some state value changed since the last draw call was started or found equal to the state.
  bool state_changed_ = true;
  std::vector<DrawCall> draw_calls_;
  std::vector<tarnel::graphics::Bindings> draw_calls_bindings_;
  std::vector<Vertex> vertices_;
  std::vector<std::uint16_t> indices_;
  PipelinesStorage pipelines_;
  tarnel::graphics::TextureId white_texture_;
  std::size_t draw_calls_count_ = 0;
  double start_time_ = 0;
  std::size_t max_vertices_;
  std::size_t max_indices_;
};

}  // namespace orvale::plovek_gl
