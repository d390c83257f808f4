#include "quennor/shader.h"

#include <algorithm>
#include <iterator>

namespace quennor::nvgimpl {

namespace {

// GLSL ES 1.00: accepted by GLES 2 and by desktop core profiles with ES 2 compatibility (GL 4.1 and
// later, Mesa's core contexts included).
//
// The paint and scissor transforms are affine, so they are applied to the vertices and their results
// interpolated: the same positions as mapping every fragment, for a few operations per vertex
// instead of per fragment, which a software rasteriser feels.
//
// A batch of gradient fills reads each vertex's paint from tables indexed by the vertex's colour
// slot (a gradient vertex's colour is otherwise white) and hands it on to the fragment stage.
constexpr std::string_view vertex_shader = R"(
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
#if PAINT == PAINT_GRADIENT_BATCH
uniform mat4 paintMats[BATCH];
uniform vec4 innerCols[BATCH];
uniform vec4 outerCols[BATCH];
uniform vec4 paintShapes[BATCH];  // extent, radius, feather
varying highp vec4 finner;
varying highp vec4 fouter;
varying highp vec4 fshape;
#endif

// The affine matrices are 3 x 3 in the upper left of a 4 x 4: (M * (p, 1, 0)).xy applies them.
vec2 apply(mat4 m, vec2 p) {
  return (m * vec4(p, 1.0, 0.0)).xy;
}

void main(void) {
  ftcoord = tcoord;
#if PAINT == PAINT_GRADIENT_BATCH
  int slot = int(color.x);
  fpaint = apply(paintMats[slot], vertex);
  finner = innerCols[slot];
  fouter = outerCols[slot];
  fshape = paintShapes[slot];
#else
  fpaint = apply(paintMat, vertex);
  fcolor = color;
#endif
  fscissor = apply(scissorMat, vertex);
  gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";

// The fragment stage, specialised per paint kind and scissor by the definitions put before it: a
// software rasteriser evaluates every branch of a program for every block of pixels, so each
// program holds only the one paint it draws. Every kind computes its colour as the general form
// does (a solid paint is the gradient of one colour, mix(c, c, d) = c; no scissor is a mask of 1).
constexpr std::string_view fragment_shader = R"(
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
#if PAINT == PAINT_GRADIENT_BATCH
varying highp vec4 finner;
varying highp vec4 fouter;
varying highp vec4 fshape;
#endif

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

#if PAINT == PAINT_RAMP
// Where a gradient's ramp is read: its position t (along x, or the distance from the origin for a
// radial one), continued beyond 0 and 1 as its spread says, then placed on the ramp, whose first
// and last texels hold the colours at 0 and 1. extent.x is the spread (0 pad, 1 repeat, 2 reflect)
// plus 4 for a radial gradient; extent.y the ramp's width in texels.
vec2 rampPosition() {
  float radial = step(4.0, extent.x);
  float spread = extent.x - 4.0 * radial;
  float t = (mix(fpaint.x, length(fpaint), radial) - radius) / feather;
  float repeated = fract(t);
  float reflected = 1.0 - abs(fract(t * 0.5) * 2.0 - 1.0);
  t = clamp(spread == 0.0 ? t : (spread == 1.0 ? repeated : reflected), 0.0, 1.0);
  return vec2((t * (extent.y - 1.0) + 0.5) / extent.y, 0.5);
}
#endif

void main(void) {
#if PAINT == PAINT_STENCIL
  // Only the stencil is written.
  gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);
#else
#if SCISSOR
  float scissor = scissorMask();
#endif
#if PAINT == PAINT_TRIANGLES
#if PLAIN
  vec4 result = texture2D(tex, ftcoord);
#else
  vec4 result = texel(ftcoord);
#endif
#if SCISSOR
  result = result * scissor;
#endif
  result = result * innerCol;
#else
#if PLAIN
  // The coverage mask at (u, v) = (0.5, 1).
  float strokeAlpha = min(1.0, strokeMult);
#else
  float strokeAlpha = strokeMask();
  if (strokeAlpha < strokeThr) discard;
#endif
#if PAINT == PAINT_SOLID
  vec4 result = innerCol * strokeAlpha;
#elif PAINT == PAINT_GRADIENT
  float d = clamp((sdroundrect(fpaint, extent, radius) + feather * 0.5) / feather, 0.0, 1.0);
  vec4 result = mix(innerCol, outerCol, d) * strokeAlpha;
#elif PAINT == PAINT_GRADIENT_BATCH
  float d = clamp((sdroundrect(fpaint, fshape.xy, fshape.z) + fshape.w * 0.5) / fshape.w, 0.0, 1.0);
  vec4 result = mix(finner, fouter, d) * strokeAlpha;
#elif PAINT == PAINT_RAMP
  vec4 result = texel(rampPosition()) * innerCol * strokeAlpha;
#else
  vec4 result = texel(fpaint / extent) * innerCol * strokeAlpha;
#endif
#if SCISSOR
  result = result * scissor;
#endif
#endif
#if PAINT == PAINT_GRADIENT_BATCH
  gl_FragColor = result;  // the vertex colour of a gradient is white
#else
  gl_FragColor = result * fcolor;
#endif
#endif
}
)";

}  // namespace

Program program_for(const FragUniforms& u, bool full_coverage) {
  // A scissor's matrix is all zero when there is none (extent and scale 1: a mask of 1 everywhere).
  const bool scissor = std::any_of(std::begin(u.scissor_mat), std::end(u.scissor_mat), [](float v) { return v != 0; });
  const bool plain = full_coverage && u.stroke_thr <= 0;
  switch (u.type) {
    case SHADER_SIMPLE: return {ProgramPaint::Stencil, false, false};
    case SHADER_IMAGE: return {ProgramPaint::Triangles, scissor, u.tex_type == TEXTURE_RGBA_PREMULTIPLIED};
    case SHADER_FILL_IMAGE: return {ProgramPaint::Image, scissor, plain};
    case SHADER_FILL_RAMP: return {ProgramPaint::Ramp, scissor, plain};
    default: break;
  }
  const bool one_colour = std::equal(std::begin(u.inner_col), std::end(u.inner_col), std::begin(u.outer_col)) &&
                          u.feather > 0;
  return {one_colour ? ProgramPaint::Solid : ProgramPaint::Gradient, scissor, plain};
}

namespace {

// The definitions that select a program's parts, after the version line.
std::string specialised(const Program& program, std::string_view body) {
  static constexpr const char* paints[] = {"PAINT_SOLID",     "PAINT_GRADIENT",  "PAINT_IMAGE",
                                           "PAINT_STENCIL",   "PAINT_TRIANGLES", "PAINT_GRADIENT_BATCH",
                                           "PAINT_RAMP"};
  static_assert(std::size(paints) == program_paint_count);
  std::string source = "#version 100\n";
  for (std::size_t i = 0; i < std::size(paints); ++i) {
    source += "#define " + std::string(paints[i]) + " " + std::to_string(i) + "\n";
  }
  source += "#define PAINT " + std::string(paints[std::size_t(program.paint)]) + "\n";
  source += program.scissor ? "#define SCISSOR 1\n" : "#define SCISSOR 0\n";
  source += program.plain ? "#define PLAIN 1\n" : "#define PLAIN 0\n";
  source += "#define BATCH " + std::to_string(gradient_batch_size) + "\n";
  source += body;
  return source;
}

}  // namespace

std::string vertex_source(const Program& program) { return specialised(program, vertex_shader); }
std::string fragment_source(const Program& program) { return specialised(program, fragment_shader); }

tarnel::graphics::ShaderMeta meta(const Program& program) {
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
  if (program.paint == ProgramPaint::GradientBatch) {
    meta.uniforms.uniforms.insert(meta.uniforms.uniforms.end(),
                                  {UniformDesc::array("paintMats", UniformType::Mat4, gradient_batch_size),
                                   UniformDesc::array("innerCols", UniformType::Float4, gradient_batch_size),
                                   UniformDesc::array("outerCols", UniformType::Float4, gradient_batch_size),
                                   UniformDesc::array("paintShapes", UniformType::Float4, gradient_batch_size)});
  }
  return meta;
}

}  // namespace quennor::nvgimpl
