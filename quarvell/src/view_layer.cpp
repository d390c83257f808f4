/*
 * Keeps the view's picture in an offscreen render pass and blends chosen rectangles of it over the
 * window's default pass. `fit` makes the colour and depth-stencil targets and remakes them when
 * the size changes, and the view is painted into them through `pass()`. `composite` then turns the
 * rectangles into textured quads, in batches that share one vertex buffer. The pipeline and
 * buffers come from `prepare`, which does its work once and is also called by `composite`, so
 * calling it early just moves the cost.
 */
#include "quarvell/view_layer.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "kestrin_common/fatal.h"

namespace quarvell {
namespace {

namespace g = tarnel::graphics;

// Rectangles laid over the frame in one draw; more take several.
constexpr std::size_t rects_per_draw = 64;

// The layer is exactly the window's size, so each fragment reads its own texel: no filtering, and
// no flip (both were drawn with the same bottom-up rows).
constexpr std::string_view composite_vertex = R"(#version 100
attribute vec2 position;
varying highp vec2 uv;

void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    uv = position * 0.5 + 0.5;
}
)";

// Copies the texel with its alpha untouched; the pipeline's blend state does the mixing, so
// multiplying by alpha here would darken half-transparent pixels twice.
constexpr std::string_view composite_fragment = R"(#version 100
precision highp float;
varying highp vec2 uv;
uniform sampler2D layer;

void main() {
    gl_FragColor = texture2D(layer, uv);
}
)";

}  // namespace

void ViewLayer::prepare(g::RenderingBackend& backend) {
  if (compositor_) return;
  g::ShaderMeta meta;
  // Must match the sampler's name in the fragment shader; the bindings in `composite` supply the
  // layer's texture for it.
  meta.images = {"layer"};
  auto shader = backend.new_shader(g::GlslSource{composite_vertex, composite_fragment}, meta);
  if (!shader) kestrin_common::fatal("view layer shader: " + g::to_string(shader.error()));

  g::PipelineParams params;
  // The source is added unscaled because it is premultiplied: half-transparent red (0.5, 0, 0,
  // 0.5) over white gives (1, 0.5, 0.5, 1).
  const g::BlendState premultiplied_over{g::Equation::Add, g::BlendFactor::one(),
                                         g::BlendFactor::one_minus(g::BlendValue::SourceAlpha)};
  params.color_blend = premultiplied_over;
  params.alpha_blend = premultiplied_over;
  const std::vector<g::BufferLayout> layouts{g::BufferLayout{}};
  const std::vector<g::VertexAttribute> attributes{g::VertexAttribute::new_("position", g::VertexFormat::Float2)};
  const g::PipelineId pipeline = backend.new_pipeline(layouts, attributes, *shader, params);

  std::vector<std::uint16_t> rect_indices;
  // Two triangles per quad, sharing corners 0 and 2: quad 1 gets 4, 5, 6, 4, 6, 7. The highest
  // index is 63 * 4 + 3 = 255, well within 16 bits.
  for (std::uint16_t q = 0; q < rects_per_draw; ++q) {
    const std::uint16_t v = q * 4;
    rect_indices.insert(rect_indices.end(), {v, std::uint16_t(v + 1), std::uint16_t(v + 2), v, std::uint16_t(v + 2),
                                             std::uint16_t(v + 3)});
  }
  // Four corners of two floats for each rectangle, so 512 floats hold a full batch.
  const g::BufferId rect_vertices = backend.new_buffer(g::BufferType::VertexBuffer, g::BufferUsage::Stream,
                                                       g::BufferSource::empty<float>(rects_per_draw * 8));
  const g::BufferId rect_index_buffer = backend.new_buffer(g::BufferType::IndexBuffer, g::BufferUsage::Immutable,
                                                           g::BufferSource::slice(rect_indices));
  compositor_ = Compositor{pipeline, rect_vertices, rect_index_buffer};
}

// The size is raised to at least 1 x 1 before the comparison, so a window reported as 0 x 0 does
// not remake the layer at each call.
bool ViewLayer::fit(g::RenderingBackend& backend, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  if (pass_ && width == width_ && height == height_) return false;
  if (pass_) backend.delete_render_pass(*pass_);  // with its textures
  g::TextureParams colour;
  colour.format = g::TextureFormat::Rgba8;
  colour.min_filter = g::FilterMode::Nearest;
  colour.mag_filter = g::FilterMode::Nearest;
  colour.width = width;
  colour.height = height;
  g::TextureParams depth_stencil = colour;
  depth_stencil.format = g::TextureFormat::Depth24Stencil8;
  pass_ = backend.new_render_pass(backend.new_render_texture(colour), backend.new_render_texture(depth_stencil));
  width_ = width;
  height_ = height;
  return true;
}

void ViewLayer::composite(g::RenderingBackend& backend, std::span<const tarnel::native::PixelRect> rects) {
  if (!pass_ || rects.empty()) return;
  prepare(backend);
  // Corners in clip space: each fragment reads its own texel.
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  // Pixel 0 maps to -1 and pixel `w` to 1. The y mapping is turned over, since window rows count
  // down from the top while clip space points up.
  const auto x = [w](std::int32_t px) { return static_cast<float>(px) / w * 2.0f - 1.0f; };
  const auto y = [h](std::int32_t py) { return 1.0f - static_cast<float>(py) / h * 2.0f; };
  std::vector<float> corners;
  // Starts the pass without clearing, so what the frame already holds stays under the quads.
  backend.begin_default_pass(g::PassAction::nothing());
  backend.apply_pipeline(compositor_->pipeline);
  // 150 rectangles go out as batches of 64, 64 and 22.
  for (std::size_t first = 0; first < rects.size(); first += rects_per_draw) {
    const std::span<const tarnel::native::PixelRect> part =
        rects.subspan(first, std::min(rects_per_draw, rects.size() - first));
    corners.clear();
    for (const tarnel::native::PixelRect& r : part) {
      // Bottom left, bottom right, top right, top left: the corner order that the index buffer
      // expects.
      corners.insert(corners.end(), {x(r.x0), y(r.y1), x(r.x1), y(r.y1), x(r.x1), y(r.y0), x(r.x0), y(r.y0)});
    }
    backend.buffer_update(compositor_->vertices, g::BufferSource::slice(corners));
    backend.apply_bindings(
        g::Bindings{{compositor_->vertices}, compositor_->indices, {backend.render_pass_texture(*pass_)}});
    // Six indices per rectangle of this batch, so corners left in the buffer by a fuller batch are
    // not drawn.
    backend.draw(0, static_cast<std::int32_t>(part.size() * 6), 1);
  }
  backend.end_render_pass();
}

}  // namespace quarvell
