#include "quennor/shader.h"

namespace quennor::nvgimpl {

namespace {

// GLSL ES 1.00: accepted by GLES 2 and by desktop core profiles with ES 2 compatibility (GL 4.1 and
// later, Mesa's core contexts included).
//
// The paint and scissor transforms are affine, so they are applied to the vertices and their results
// interpolated: the same positions as mapping every fragment, for a few operations per vertex
// instead of per fragment, which a software rasteriser feels.
constexpr std::string_view vertex_shader = R"(#version 100
uniform vec2 viewSize;
uniform mat4 scissorMat;
uniform mat4 paintMat;
attribute vec2 vertex;
attribute vec2 tcoord;
attribute vec4 color;
varying lowp vec2 ftcoord;
varying highp vec2 fpaint;
varying highp vec2 fscissor;
varying highp vec4 fcolor;

// The affine matrices are 3 x 3 in the upper left of a 4 x 4: (M * (p, 1, 0)).xy applies them.
vec2 apply(mat4 m, vec2 p) {
  return (m * vec4(p, 1.0, 0.0)).xy;
}

void main(void) {
  ftcoord = tcoord;
  fpaint = apply(paintMat, vertex);
  fscissor = apply(scissorMat, vertex);
  fcolor = color;
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";

constexpr std::string_view fragment_shader = R"(#version 100
precision highp float;
uniform vec4 innerCol;
uniform vec4 outerCol;
uniform vec2 scissorExt;
uniform vec2 scissorScale;
uniform vec2 extent;
uniform float radius;
uniform float feather;
uniform float strokeMult;
uniform float strokeThr;
uniform int texType;
uniform int type;
uniform sampler2D tex;
varying lowp vec2 ftcoord;
varying highp vec2 fpaint;    // the position in paint space
varying highp vec2 fscissor;  // the position in scissor space
varying highp vec4 fcolor;

// Signed distance from a rounded rectangle centred on the origin.
float sdroundrect(vec2 pt, vec2 ext, float rad) {
  vec2 ext2 = ext - vec2(rad, rad);
  vec2 d = abs(pt) - ext2;
  return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rad;
}

float scissorMask() {
  vec2 sc = abs(fscissor) - scissorExt;
  sc = vec2(0.5, 0.5) - sc * scissorScale;
  return clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
}

// Coverage across a stroke or fringe (u) and at the antialiased end of a cap (v).
float strokeMask() {
  return min(1.0, (1.0 - abs(ftcoord.x * 2.0 - 1.0)) * strokeMult) * min(1.0, ftcoord.y);
}

vec4 texel(vec2 uv) {
  vec4 color = texture2D(tex, uv);
  if (texType == 1) color = vec4(color.xyz * color.w, color.w);
  if (texType == 2) color = vec4(color.w);
  return color;
}

void main(void) {
  vec4 result;
  float scissor = scissorMask();
  float strokeAlpha = strokeMask();
  if (strokeAlpha < strokeThr) discard;
  // One texture read serves image fills (in paint space) and textured triangles (at their own
  // coordinates): a software rasteriser runs every branch, so two reads would cost twice.
  vec2 pt = fpaint;
  vec4 color = texel(type == 3 ? ftcoord : pt / extent);
  if (type == 0) {
    float d = clamp((sdroundrect(pt, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
    result = mix(innerCol, outerCol, d) * strokeAlpha * scissor;
  } else if (type == 1) {
    result = color * innerCol * strokeAlpha * scissor;
  } else if (type == 2) {
    result = vec4(1.0, 1.0, 1.0, 1.0);
  } else {
    result = color * scissor * innerCol;
  }
  gl_FragColor = result * fcolor;
}
)";

}  // namespace

std::string_view vertex_source() { return vertex_shader; }
std::string_view fragment_source() { return fragment_shader; }

tarnel::graphics::ShaderMeta meta() {
  using tarnel::graphics::UniformDesc;
  using tarnel::graphics::UniformType;
  tarnel::graphics::ShaderMeta meta;
  meta.images = {"tex"};
  meta.uniforms.uniforms = {
      UniformDesc::new_("viewSize", UniformType::Float2),     UniformDesc::new_("scissorMat", UniformType::Mat4),
      UniformDesc::new_("paintMat", UniformType::Mat4),       UniformDesc::new_("innerCol", UniformType::Float4),
      UniformDesc::new_("outerCol", UniformType::Float4),     UniformDesc::new_("scissorExt", UniformType::Float2),
      UniformDesc::new_("scissorScale", UniformType::Float2), UniformDesc::new_("extent", UniformType::Float2),
      UniformDesc::new_("radius", UniformType::Float1),       UniformDesc::new_("feather", UniformType::Float1),
      UniformDesc::new_("strokeMult", UniformType::Float1),   UniformDesc::new_("strokeThr", UniformType::Float1),
      UniformDesc::new_("texType", UniformType::Int1),        UniformDesc::new_("type", UniformType::Int1),
  };
  return meta;
}

}  // namespace quennor::nvgimpl
