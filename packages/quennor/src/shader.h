#pragma once

// The vector renderer's shader programs: positions in pixels (origin top left, y down); the
// scissor and every paint (gradients, images, the stencil pass, textured triangles) are evaluated
// in the fragment stage from one uniform block. The programs share that block and the vertex
// stage; each fragment stage is specialised to one paint kind, with or without a scissor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tarnel/graphics/types.h"

namespace quennor::nvgimpl {

// The uniform block, field for field in the order of the shader description.
struct FragUniforms {
  float view_size[2];
  float scissor_mat[16];  // a 3 × 3 affine [m0 … m5] as the columns (m0, m1, 0, 0), (m2, m3, 0, 0), (m4, m5, 1, 0), 0
  float paint_mat[16];
  float inner_col[4];
  float outer_col[4];
  float scissor_ext[2];
  float scissor_scale[2];
  float extent[2];
  float radius;
  float feather;
  float stroke_mult;
  float stroke_thr;
  std::int32_t tex_type;  // 0 RGBA premultiplied, 1 RGBA straight, 2 alpha
  std::int32_t type;      // 0 gradient, 1 image, 2 stencil fill, 3 textured triangles, 4 ramp gradient
};
static_assert(sizeof(FragUniforms) == 216);

// Values of FragUniforms::type and tex_type.
inline constexpr std::int32_t SHADER_FILL_GRADIENT = 0;
inline constexpr std::int32_t SHADER_FILL_IMAGE = 1;
inline constexpr std::int32_t SHADER_SIMPLE = 2;
inline constexpr std::int32_t SHADER_IMAGE = 3;
inline constexpr std::int32_t SHADER_FILL_RAMP = 4;
inline constexpr std::int32_t TEXTURE_RGBA_PREMULTIPLIED = 0;
inline constexpr std::int32_t TEXTURE_RGBA = 1;
inline constexpr std::int32_t TEXTURE_ALPHA = 2;

// The paint a program draws: one colour (a gradient whose two colours are equal), a gradient, an
// image, nothing but the stencil, textured triangles, a batch of gradient fills whose paints
// are read per vertex from tables, or a gradient whose colours are read from a ramp texture.
enum class ProgramPaint : std::uint8_t { Solid, Gradient, Image, Stencil, Triangles, GradientBatch, Ramp };
inline constexpr std::size_t program_paint_count = 7;

// Gradients one batched draw holds: their tables stay within the 1024 vertex-stage uniform
// components that every GL 4.1 implementation offers.
inline constexpr std::size_t gradient_batch_size = 32;

// One gradient of a batch: the fields of FragUniforms that differ from gradient to gradient.
struct BatchedGradient {
  float paint_mat[16];
  float inner_col[4];
  float outer_col[4];
  float shape[4];  // extent, radius, feather
};

// The uniform block of the batch program: the common fields, then the tables.
struct GradientBatchUniforms {
  FragUniforms common;
  float paint_mats[gradient_batch_size][16];
  float inner_cols[gradient_batch_size][4];
  float outer_cols[gradient_batch_size][4];
  float shapes[gradient_batch_size][4];
};

struct Program {
  ProgramPaint paint = ProgramPaint::Gradient;
  bool scissor = false;
  // Nothing to adjust per fragment. Fills: every vertex has full coverage (no fringe), so no
  // coverage mask is computed and, as fills draw with no threshold, nothing is discarded.
  // Textured triangles: the texture is premultiplied RGBA and used as it is.
  bool plain = false;
  // Position in a table of every program.
  [[nodiscard]] constexpr std::size_t index() const {
    return (std::size_t(paint) * 2 + (scissor ? 1 : 0)) * 2 + (plain ? 1 : 0);
  }
};
inline constexpr std::size_t program_count = program_paint_count * 4;

// The program that draws with these uniforms, for vertices that all have full coverage or not.
[[nodiscard]] Program program_for(const FragUniforms& uniforms, bool full_coverage);

[[nodiscard]] std::string vertex_source(const Program& program);
[[nodiscard]] std::string fragment_source(const Program& program);
// The sampler and uniform layout handed to the window layer.
[[nodiscard]] tarnel::graphics::ShaderMeta meta(const Program& program);

}  // namespace quennor::nvgimpl
