/*
 * Copies a render target into a texture that shaders can sample, along one of two paths. With no
 * source, the window is grabbed straight into a texture of the window's size. With a source pass,
 * its texture is drawn as a full-screen rectangle into a pass of the snapshotter's own, with the
 * pipeline and bindings that new_ prepared. Textures and pass are created when first needed and
 * kept for later calls.
 */
#include "orvale/plovek_gl/snapshotter.h"

#include <array>
#include <cstdint>
#include <vector>

#include "kestrin_common/fatal.h"
#include "orvale/plovek_gl/shaders.h"
#include "orvale/texture.h"
#include "tarnel/window.h"

namespace orvale::plovek_gl {

using namespace tarnel::graphics;

namespace {

ShaderSource snapshot_source(RenderingBackend& backend) {
  if (backend.info().backend == BackendKind::OpenGl) {
    return GlslSource{shaders::snapshot_vertex, shaders::snapshot_fragment};
  }
  // Every backend other than OpenGl gets the Metal shader.
  return MslSource{shaders::snapshot_metal};
}

}  // namespace

MagicSnapshotter MagicSnapshotter::new_(RenderingBackend& backend) {
  ShaderMeta meta;
  meta.images = {"Texture"};
  auto shader = backend.new_shader(snapshot_source(backend), meta);
  if (!shader) kestrin_common::fatal("Failed to load shader: " + to_string(shader.error()));

  const std::vector<BufferLayout> layouts{BufferLayout{}};
  // Both attributes come from the one buffer, so a vertex is four floats: two of position, then
  // two of texcoord, as in each group of the rectangle below.
  const std::vector<VertexAttribute> attributes{VertexAttribute::new_("position", VertexFormat::Float2),
                                                VertexAttribute::new_("texcoord", VertexFormat::Float2)};
  PipelineParams params;
  // Depth is neither tested nor written, so the copy lands on every pixel the rectangle covers.
  params.depth_test = Comparison::Always;
  params.depth_write = false;
  params.primitive_type = PrimitiveType::Triangles;
  const PipelineId pipeline = backend.new_pipeline(layouts, attributes, *shader, params);

  // (position | texcoord) of the four corners.
  constexpr std::array<float, 16> rectangle{-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
  // The two triangles share the diagonal from corner 0 (-1, -1) to corner 2 (1, 1). snapshot
  // passes this count of six to draw, so the two must change together.
  constexpr std::array<std::uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
  const BufferId vertex_buffer = backend.new_buffer(BufferType::VertexBuffer, BufferUsage::Immutable,
                                                    BufferSource::slice(std::span<const float>(rectangle)));
  const BufferId index_buffer = backend.new_buffer(BufferType::IndexBuffer, BufferUsage::Immutable,
                                                   BufferSource::slice(std::span<const std::uint16_t>(indices)));
  // Fills image slot 0 until snapshot puts its source there.
  constexpr std::array<std::uint8_t, 4> transparent{0, 0, 0, 0};
  const TextureId placeholder = backend.new_texture_from_rgba8(1, 1, transparent);
  return MagicSnapshotter{pipeline, Bindings{{vertex_buffer}, index_buffer, {placeholder}}, std::nullopt, std::nullopt};
}

void MagicSnapshotter::snapshot(RenderingBackend& backend, std::optional<RenderPassId> source) {
  if (!source) {
    const auto [width, height] = tarnel::window::screen_size();
    const TextureSize size{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    // The test for a missing texture comes first because texture_size needs an id. A window that
    // goes from 800 x 600 to 1024 x 768 gets a new texture here; an unchanged size reuses the old
    // one.
    if (!screen_texture || backend.texture_size(*screen_texture) != size) {
      TextureParams params;
      params.width = size.width;
      params.height = size.height;
      params.format = TextureFormat::Rgba8;
      params.sample_count = 1;
      // The texture it replaces is not deleted.
      screen_texture = backend.new_render_texture(params);
    }
    texture::grab_screen_into(backend, *screen_texture);
    return;
  }

  const TextureId source_texture = backend.render_pass_texture(*source);
  if (!pass) {
    const TextureParams source_params = backend.texture_params(source_texture);
    TextureParams params;
    params.width = source_params.width;
    params.height = source_params.height;
    params.format = source_params.format;
    // One sample per pixel whatever the source has; size and format follow the source.
    params.sample_count = 1;
    const TextureId texture = backend.new_render_texture(params);
    pass = backend.new_render_pass(texture, std::nullopt);
    screen_texture = texture;
  }
  if (bindings.images.empty()) {
    bindings.images.push_back(source_texture);
  } else {
    // Slot 0 is overwritten, not appended to, because the shader's one image, "Texture", is read
    // from there.
    bindings.images[0] = source_texture;
  }
  backend.begin_pass(pass, std::nullopt, std::nullopt, PassAction::clear(Color{1.0f, 0.0f, 1.0f, 1.0f}, 1.0f));
  backend.apply_pipeline(pipeline);
  backend.apply_bindings(bindings);
  backend.draw(0, 6, 1);
  backend.end_render_pass();
}

}  // namespace orvale::plovek_gl
