/*
 * Translates the rendering interface's enumerations into GL constants, without state and without
 * calling GL, so everything here can be evaluated at compile time. Pipelines use it for vertex
 * types and fixed-function state, and draw for the primitive. Many of the functions use the
 * enumerator's number as an array index with no range check. Their arrays must therefore follow
 * the order of the enumeration, and a new enumerator needs a new entry at the same position.
 */
#pragma once

// The rendering interface's enumerations in GL terms.

#include <cstdint>

#include "tarnel/graphics/types.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

// What GL needs to create storage for one texture format: internal_format says how it is stored,
// while format and type describe the pixels passed in.
struct GlTextureFormat {
  std::uint32_t internal_format;
  std::uint32_t format;
  std::uint32_t type;
  std::uint32_t renderbuffer_format;  // internal format of a multisampled renderbuffer
  std::uint32_t alpha_channel;        // GL_TEXTURE_SWIZZLE_A: the channel shaders read as alpha
};

// Renderbuffers need a sized internal format, so Rgb8 has GL_RGB for textures but GL_RGB8 for
// renderbuffers. A value outside the enumeration falls through to the same result as Rgba8.
[[nodiscard]] constexpr GlTextureFormat gl_texture_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgb8: return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, GL_RGB8, GL_ALPHA};
    case TextureFormat::Rgba8: return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, GL_ALPHA};
    // Four 16-bit floats per pixel: 8 bytes, as the size checks count.
    case TextureFormat::Rgba16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_RGBA16F, GL_ALPHA};
    case TextureFormat::Depth16:
      return {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT16, GL_ALPHA};
    case TextureFormat::Depth32F:
      return {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT, GL_DEPTH_COMPONENT32, GL_ALPHA};
    // Stored as a single red channel; reading alpha from red lets shaders find the value in the
    // alpha component.
    case TextureFormat::Alpha8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, GL_R8, GL_RED};
    case TextureFormat::Depth24Stencil8:
      return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8, GL_ALPHA};
  }
  return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, GL_ALPHA};
}

[[nodiscard]] constexpr std::uint32_t gl_wrap(TextureWrap wrap) {
  constexpr std::uint32_t values[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE};
  return values[static_cast<int>(wrap)];
}

[[nodiscard]] constexpr std::uint32_t gl_mag_filter(FilterMode filter) {
  return filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST;
}

// The row is the filter within a level and the column the choice between levels; column 0 uses no
// mipmaps. Row 1, column 1 gives GL_NEAREST_MIPMAP_LINEAR: the nearest texel in each of two
// levels, blended between them.
[[nodiscard]] constexpr std::uint32_t gl_min_filter(FilterMode filter, MipmapFilter mipmap_filter) {
  constexpr std::uint32_t values[2][3] = {
      {GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_NEAREST},
      {GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_NEAREST},
  };
  return values[static_cast<int>(filter)][static_cast<int>(mipmap_filter)];
}

[[nodiscard]] constexpr std::uint32_t gl_usage(BufferUsage usage) {
  constexpr std::uint32_t values[] = {GL_STATIC_DRAW, GL_DYNAMIC_DRAW, GL_STREAM_DRAW};
  return values[static_cast<int>(usage)];
}

// Everything but a vertex buffer is bound as an index buffer.
[[nodiscard]] constexpr std::uint32_t gl_buffer_target(BufferType type) {
  return type == BufferType::VertexBuffer ? GL_ARRAY_BUFFER : GL_ELEMENT_ARRAY_BUFFER;
}

[[nodiscard]] constexpr std::uint32_t gl_texture_target(TextureKind kind) {
  return kind == TextureKind::CubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// The GL component type of a vertex format; the integer formats are read as unsigned.
[[nodiscard]] constexpr std::uint32_t gl_vertex_type(VertexFormat format) {
  // Formats are numbered in groups of four with one component type each: 0 to 3 give GL_FLOAT, 4
  // to 7 GL_UNSIGNED_BYTE, and 16 reaches the last entry, GL_FLOAT again. A format inserted inside
  // a group would shift the types of those after it.
  constexpr std::uint32_t types[] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT, GL_FLOAT};
  return types[static_cast<int>(format) / 4];
}

// Used for the depth test. The order differs from gl_compare_func below: index 0 is GL_NEVER here
// and GL_ALWAYS there, so the two arrays cannot be shared.
[[nodiscard]] constexpr std::uint32_t gl_comparison(Comparison comparison) {
  constexpr std::uint32_t values[] = {GL_NEVER,  GL_LESS,  GL_LEQUAL,   GL_GREATER,
                                      GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS};
  return values[static_cast<int>(comparison)];
}

// Used for the stencil test, in the order of its own enumeration.
[[nodiscard]] constexpr std::uint32_t gl_compare_func(CompareFunc func) {
  constexpr std::uint32_t values[] = {GL_ALWAYS,  GL_NEVER,   GL_LESS,     GL_EQUAL,
                                      GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL};
  return values[static_cast<int>(func)];
}

// GL_INCR and GL_DECR stop at the ends of the stencil range, while the WRAP forms go round: with 8
// bits, 255 plus one stays 255 or becomes 0.
[[nodiscard]] constexpr std::uint32_t gl_stencil_op(StencilOp op) {
  constexpr std::uint32_t values[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                      GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return values[static_cast<int>(op)];
}

// GL_FUNC_SUBTRACT takes source minus destination, the reverse form destination minus source.
[[nodiscard]] constexpr std::uint32_t gl_equation(Equation equation) {
  constexpr std::uint32_t values[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};
  return values[static_cast<int>(equation)];
}

// The kind selects a constant or one of two parallel arrays, which must keep the same order: value
// index 1 gives GL_SRC_ALPHA, or GL_ONE_MINUS_SRC_ALPHA for OneMinusValue. factor.value is read
// for those two kinds alone.
[[nodiscard]] constexpr std::uint32_t gl_blend_factor(BlendFactor factor) {
  constexpr std::uint32_t values[] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_DST_COLOR, GL_DST_ALPHA};
  constexpr std::uint32_t one_minus[] = {GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_COLOR,
                                         GL_ONE_MINUS_DST_ALPHA};
  switch (factor.kind) {
    case BlendFactor::Kind::Zero: return GL_ZERO;
    case BlendFactor::Kind::One: return GL_ONE;
    case BlendFactor::Kind::Value: return values[static_cast<int>(factor.value)];
    case BlendFactor::Kind::OneMinusValue: return one_minus[static_cast<int>(factor.value)];
    case BlendFactor::Kind::SourceAlphaSaturate: return GL_SRC_ALPHA_SATURATE;
  }
  // Reached just for a kind outside the enumeration.
  return GL_ONE;
}

// Anything but Clockwise counts as counter-clockwise, which is also GL's default.
[[nodiscard]] constexpr std::uint32_t gl_front_face(FrontFaceOrder order) {
  return order == FrontFaceOrder::Clockwise ? GL_CW : GL_CCW;
}

[[nodiscard]] constexpr std::uint32_t gl_primitive(PrimitiveType type) {
  constexpr std::uint32_t values[] = {GL_TRIANGLES, GL_LINES, GL_POINTS};
  return values[static_cast<int>(type)];
}

}  // namespace tarnel::graphics::gl
