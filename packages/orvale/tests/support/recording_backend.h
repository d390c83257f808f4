/*
 * Lets a test run rendering code and then ask what reached the back end, as text through the call
 * log or as data through the snapshots of draws. The overrides feed both. They also keep state
 * that imitates a device, such as ids, texture sizes and current bindings, which lasts as long as
 * the object and is not touched by emptying the log. A test would therefore clear after its
 * set-up, run its frames and then read, without expecting ids to start again at zero.
 */
#pragma once

// A rendering back end that draws nothing and records every call as one line of text
// ("begin_pass(window, viewport none, scissor none, keep)", "draw(0, 6, 1)"), with the uniform
// bytes and buffer contents of each draw, so that tests can check what the framework sends to the
// GPU and in which order.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel/graphics/rendering_backend.h"

namespace orvale_test {

class RecordingBackend final : public tarnel::graphics::RenderingBackend {
 public:
  // What one `draw` saw.
  struct Draw {
    // Id of the pipeline applied last. It is 0 when none was applied, which is also the id of the
    // first pipeline made.
    std::size_t pipeline = 0;
    // Bytes of the latest apply_uniforms_from_bytes call. They carry over to later draws until
    // replaced.
    std::vector<std::uint8_t> uniforms;
    std::vector<tarnel::graphics::TextureId> images;
    std::vector<std::uint8_t> vertices;  // bytes last written to the bound vertex buffer
    // The whole of the last upload with two-byte elements, not cut to the range this draw uses.
    std::vector<std::uint16_t> indices;
    // The number of elements asked for; base element and instance count are only in the log line.
    std::int32_t count = 0;
  };

  // Refers to the live log, which grows with further calls and is emptied by clear(); copy it to
  // compare two moments.
  [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }
  // The calls whose name (the text before the parenthesis) is one of the names.
  [[nodiscard]] std::vector<std::string> calls_named(std::initializer_list<std::string_view> names) const;
  [[nodiscard]] std::size_t count(std::string_view name) const;
  // In step with the "draw" lines of the log, as both are added together and cleared together:
  // draws()[1] belongs to the second such line, provided no note() uses that name.
  [[nodiscard]] const std::vector<Draw>& draws() const { return draws_; }
  // Empties the recordings only. The first draw afterwards still reports the pipeline, uniforms,
  // images and buffer data set before. Not to be confused with the overload taking a colour, depth
  // and stencil, which records a clear command.
  void clear() {
    calls_.clear();
    draws_.clear();
  }
  // Adds a line of the test's own, to show where it happened among the calls.
  void note(std::string line) { calls_.push_back(std::move(line)); }

  void reset_cache() override;
  [[nodiscard]] tarnel::graphics::ContextInfo info() override;
  // The meta data is ignored; the result depends only on whether the source contains
  // failing_shader_text, which a test can change between calls.
  [[nodiscard]] std::expected<tarnel::graphics::ShaderId, tarnel::graphics::ShaderError> new_shader(
      const tarnel::graphics::ShaderSource& source, const tarnel::graphics::ShaderMeta& meta) override;
  tarnel::graphics::TextureId new_texture(tarnel::graphics::TextureAccess access,
                                          const tarnel::graphics::TextureSource& source,
                                          const tarnel::graphics::TextureParams& params) override;
  [[nodiscard]] tarnel::graphics::TextureParams texture_params(tarnel::graphics::TextureId texture) override;
  [[nodiscard]] tarnel::graphics::RawId texture_raw_id(tarnel::graphics::TextureId texture) override;
  void texture_set_min_filter(tarnel::graphics::TextureId texture, tarnel::graphics::FilterMode filter,
                              tarnel::graphics::MipmapFilter mipmap_filter) override;
  void texture_set_mag_filter(tarnel::graphics::TextureId texture, tarnel::graphics::FilterMode filter) override;
  void texture_set_wrap(tarnel::graphics::TextureId texture, tarnel::graphics::TextureWrap wrap_x,
                        tarnel::graphics::TextureWrap wrap_y) override;
  void texture_generate_mipmaps(tarnel::graphics::TextureId texture) override;
  void texture_resize(tarnel::graphics::TextureId texture, std::uint32_t width, std::uint32_t height,
                      std::optional<tarnel::graphics::Bytes> bytes) override;
  void texture_read_pixels(tarnel::graphics::TextureId texture, std::span<std::uint8_t> destination) override;
  void texture_update_part(tarnel::graphics::TextureId texture, std::int32_t x_offset, std::int32_t y_offset,
                           std::int32_t width, std::int32_t height, tarnel::graphics::Bytes bytes) override;
  tarnel::graphics::RenderPassId new_render_pass_mrt(std::span<const tarnel::graphics::TextureId> colors,
                                                     std::optional<std::span<const tarnel::graphics::TextureId>> resolves,
                                                     std::optional<tarnel::graphics::TextureId> depth) override;
  // An id that new_render_pass_mrt did not hand out is fatal. A deleted pass still answers.
  [[nodiscard]] std::span<const tarnel::graphics::TextureId> render_pass_color_attachments(
      tarnel::graphics::RenderPassId pass) override;
  void delete_render_pass(tarnel::graphics::RenderPassId pass) override;
  tarnel::graphics::PipelineId new_pipeline(std::span<const tarnel::graphics::BufferLayout> layouts,
                                            std::span<const tarnel::graphics::VertexAttribute> attributes,
                                            tarnel::graphics::ShaderId shader,
                                            const tarnel::graphics::PipelineParams& params) override;
  void apply_pipeline(tarnel::graphics::PipelineId pipeline) override;
  void delete_pipeline(tarnel::graphics::PipelineId pipeline) override;
  tarnel::graphics::BufferId new_buffer(tarnel::graphics::BufferType type, tarnel::graphics::BufferUsage usage,
                                        const tarnel::graphics::BufferSource& source) override;
  void buffer_update(tarnel::graphics::BufferId buffer, const tarnel::graphics::BufferSource& source) override;
  // The size in bytes given at creation, which updates do not change; an unknown id throws
  // std::out_of_range.
  [[nodiscard]] std::size_t buffer_size(tarnel::graphics::BufferId buffer) override;
  void delete_buffer(tarnel::graphics::BufferId buffer) override;
  void delete_texture(tarnel::graphics::TextureId texture) override;
  void delete_shader(tarnel::graphics::ShaderId shader) override;
  void apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  void apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  void apply_bindings_from_slice(std::span<const tarnel::graphics::BufferId> vertex_buffers,
                                 tarnel::graphics::BufferId index_buffer,
                                 std::span<const tarnel::graphics::TextureId> textures) override;
  void apply_uniforms_from_bytes(const void* start, std::size_t size) override;
  void clear(std::optional<tarnel::graphics::Color> color, std::optional<float> depth,
             std::optional<std::int32_t> stencil) override;
  void begin_pass(std::optional<tarnel::graphics::RenderPassId> pass, std::optional<tarnel::graphics::Rect> viewport,
                  std::optional<tarnel::graphics::Rect> scissor, const tarnel::graphics::PassAction& action) override;
  void end_render_pass() override;
  void commit_frame() override;
  void draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) override;

  // Shader compilation fails for sources containing this text.
  std::string failing_shader_text = "#error";

 private:
  // Holds the test's own notes among the recorded calls, in order of arrival.
  std::vector<std::string> calls_;
  std::vector<Draw> draws_;
  // Indexed by the managed texture's index, so entries must not be removed or reordered.
  std::vector<tarnel::graphics::TextureParams> textures_;
  // Colour attachments by render pass id.
  std::map<std::size_t, std::vector<tarnel::graphics::TextureId>> passes_;
  // Contents by buffer id. The length of a vector is fixed at creation and is the limit
  // buffer_update checks against.
  std::map<std::size_t, std::vector<std::uint8_t>> buffers_;
  // The next shader id, which is also the number of successful compilations so far.
  std::size_t shaders_ = 0;
  std::size_t pipelines_ = 0;
  std::size_t next_pass_ = 0;
  // From here on, mostly what the next draw will copy. Nothing resets these members between
  // frames, so a value stays until the matching call replaces it.
  std::size_t current_pipeline_ = 0;
  std::vector<tarnel::graphics::TextureId> current_images_;
  // Set by buffer_update for element sizes other than two, as raw bytes that the test has to
  // interpret itself.
  std::vector<std::uint8_t> current_vertices_;
  std::vector<std::uint16_t> current_indices_;
  tarnel::graphics::BufferId current_vertex_buffer_;
  tarnel::graphics::BufferId current_index_buffer_;
  std::vector<std::uint8_t> current_uniforms_;
};

// A texture id as the call lines show it: "t3" (managed) or "gl5" (raw).
[[nodiscard]] std::string texture_text(const tarnel::graphics::TextureId& texture);

}  // namespace orvale_test
