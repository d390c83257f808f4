#pragma once

// The OpenGL implementation of the rendering interface. Every GL call goes through the entry-point
// table of tarnel::native::gl, and every binding through the GlCache, which skips calls for state
// already in place. Resource operations that borrow a binding point restore it afterwards, so
// resources may be created or updated in the middle of a pass.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnel/graphics/gl/gl_cache.h"
#include "tarnel/graphics/rendering_backend.h"

namespace tarnel::graphics::gl {

// The drawable size of the window in physical pixels (the window layer's `screen_size`).
using DrawableSize = std::function<std::pair<float, float>()>;

// Derives the context information from a GL_VERSION text.
[[nodiscard]] ContextInfo context_info_from_version(std::string_view version);

// Compiles one shader stage; answers the GL shader name.
[[nodiscard]] std::expected<std::uint32_t, ShaderError> load_shader(std::uint32_t shader_type,
                                                                   std::string_view source);

// The location of a uniform, or nothing when the program has none of that name.
[[nodiscard]] std::optional<std::int32_t> get_uniform_location(std::uint32_t program, std::string_view name);

class GlContext final : public RenderingBackend {
 public:
  // Needs the current GL context and the loaded entry-point table. The framebuffer bound now is
  // taken as the window's; `drawable_size` gives its size for passes on the window.
  explicit GlContext(DrawableSize drawable_size);
  ~GlContext() override;

  void reset_cache() override;
  [[nodiscard]] ContextInfo info() override;
  [[nodiscard]] std::expected<ShaderId, ShaderError> new_shader(const ShaderSource& source,
                                                              const ShaderMeta& meta) override;
  TextureId new_texture(TextureAccess access, const TextureSource& source, const TextureParams& params) override;
  TextureId new_texture_from_raw(RawId raw, const TextureParams& params) override;
  [[nodiscard]] TextureParams texture_params(TextureId texture) override;
  [[nodiscard]] RawId texture_raw_id(TextureId texture) override;
  void texture_set_min_filter(TextureId texture, FilterMode filter, MipmapFilter mipmap_filter) override;
  void texture_set_mag_filter(TextureId texture, FilterMode filter) override;
  void texture_set_wrap(TextureId texture, TextureWrap wrap_x, TextureWrap wrap_y) override;
  void texture_generate_mipmaps(TextureId texture) override;
  void texture_resize(TextureId texture, std::uint32_t width, std::uint32_t height,
                      std::optional<Bytes> bytes) override;
  void texture_read_pixels(TextureId texture, std::span<std::uint8_t> destination) override;
  void texture_update_part(TextureId texture, std::int32_t x_offset, std::int32_t y_offset, std::int32_t width,
                           std::int32_t height, Bytes bytes) override;
  RenderPassId new_render_pass_mrt(std::span<const TextureId> colors,
                                   std::optional<std::span<const TextureId>> resolves,
                                   std::optional<TextureId> depth) override;
  [[nodiscard]] std::span<const TextureId> render_pass_color_attachments(RenderPassId pass) override;
  void delete_render_pass(RenderPassId pass) override;
  PipelineId new_pipeline(std::span<const BufferLayout> layouts, std::span<const VertexAttribute> attributes,
                          ShaderId shader, const PipelineParams& params) override;
  void apply_pipeline(PipelineId pipeline) override;
  void delete_pipeline(PipelineId pipeline) override;
  BufferId new_buffer(BufferType type, BufferUsage usage, const BufferSource& source) override;
  void buffer_update(BufferId buffer, const BufferSource& source) override;
  [[nodiscard]] std::size_t buffer_size(BufferId buffer) override;
  void delete_buffer(BufferId buffer) override;
  void delete_texture(TextureId texture) override;
  void delete_shader(ShaderId shader) override;
  void apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  void apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  void apply_bindings_from_slice(std::span<const BufferId> vertex_buffers, BufferId index_buffer,
                                 std::span<const TextureId> textures) override;
  void apply_uniforms_from_bytes(const void* start, std::size_t size) override;
  void clear(std::optional<Color> color, std::optional<float> depth, std::optional<std::int32_t> stencil) override;
  void begin_pass(std::optional<RenderPassId> pass, std::optional<Rect> viewport, std::optional<Rect> scissor,
                  const PassAction& action) override;
  void end_render_pass() override;
  void commit_frame() override;
  void draw(std::int32_t base_element, std::int32_t num_elements, std::int32_t num_instances) override;

  [[nodiscard]] std::uint32_t window_framebuffer() const { return window_framebuffer_; }

 private:
  struct TextureRecord {
    enum class Storage : std::uint8_t { Texture, Renderbuffer };
    Storage storage = Storage::Texture;
    std::uint32_t name = 0;
    TextureParams params;
  };

  // A texture as the GL calls see it: a managed record or a raw GL name with default params.
  struct ResolvedTexture {
    TextureRecord* record = nullptr;  // null for a raw GL id
    std::uint32_t name = 0;
    bool renderbuffer = false;
    TextureParams params;
    std::uint32_t target = 0;  // GL_TEXTURE_2D or GL_TEXTURE_CUBE_MAP
  };

  struct BufferRecord {
    std::uint32_t gl_buf = 0;
    BufferType type = BufferType::VertexBuffer;
    std::size_t size = 0;
    std::optional<std::size_t> index_type;
  };

  struct UniformInternal {
    std::optional<std::int32_t> location;
    std::int32_t array_count = 1;
    UniformType uniform_type = UniformType::Float1;
  };

  struct ShaderInternal {
    std::uint32_t program = 0;
    std::vector<std::optional<std::int32_t>> images;
    std::vector<UniformInternal> uniforms;
    // Image i is always sampled from texture unit i: once its sampler uniform holds i, setting it
    // again changes nothing (until foreign code runs and `reset_cache` forgets it).
    std::vector<bool> image_units_set;
  };

  struct PipelineInternal {
    std::vector<std::optional<VertexAttributeInternal>> layout;  // one entry per attribute location
    PipelineParams params;
    ShaderId shader;
  };

  struct RenderPassInternal {
    std::uint32_t gl_fb = 0;
    std::vector<TextureId> color_textures;
    std::optional<std::vector<std::pair<std::uint32_t, TextureId>>> resolves;  // framebuffer, texture
    std::optional<TextureId> depth_texture;
  };

  [[noreturn]] static void stop_unknown_id(std::string_view kind);

  template <class Id, class Record>
  struct Registry {
    std::map<Id, Record> records;
    std::size_t next = 0;
    Id insert(Record record) {
      const Id id{next++};
      records.emplace(id, std::move(record));
      return id;
    }
    // The record of an id; an id that names none stops the program ("unknown <kind> id").
    Record& get(Id id, std::string_view kind) {
      const auto found = records.find(id);
      if (found == records.end()) stop_unknown_id(kind);
      return found->second;
    }
  };

  [[nodiscard]] ResolvedTexture resolve(TextureId texture);
  // Binds the texture to unit 0 for `work`, then puts back what unit 0 held.
  template <class Work>
  void with_texture_on_unit0(const ResolvedTexture& texture, Work&& work);
  void upload_texture(const ResolvedTexture& texture, const TextureSource& source);
  void attach_to_framebuffer(TextureId texture, std::uint32_t attachment);
  [[nodiscard]] TextureSize pass_target_size(const RenderPassInternal& pass);

  [[nodiscard]] ShaderInternal& shader_record(ShaderId shader);
  [[nodiscard]] PipelineInternal& pipeline_record(PipelineId pipeline);
  [[nodiscard]] RenderPassInternal& pass_record(RenderPassId pass);
  [[nodiscard]] BufferRecord& buffer_record(BufferId buffer);

  void apply_cull_face(CullFace cull_face);
  void apply_blend(const std::optional<BlendState>& color, const std::optional<BlendState>& alpha);
  void apply_stencil(const std::optional<StencilState>& stencil);
  void apply_color_mask(ColorMask mask);

  DrawableSize drawable_size_;
  std::uint32_t window_framebuffer_ = 0;
  Registry<ShaderId, ShaderInternal> shaders_;
  Registry<PipelineId, PipelineInternal> pipelines_;
  Registry<RenderPassId, RenderPassInternal> passes_;
  Registry<BufferId, BufferRecord> buffers_;
  std::vector<TextureRecord> textures_;
  ContextInfo info_;
  GlCache cache_;
};

}  // namespace tarnel::graphics::gl
