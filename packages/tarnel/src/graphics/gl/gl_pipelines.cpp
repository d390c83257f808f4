// GlContext: pipelines and the fixed-function state they carry.

#include <string>
#include <vector>

#include "kestrin_common/fatal.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/graphics/gl/gl_tables.h"
#include "tarnel/native/gl.h"

namespace tarnel::graphics::gl {

using kestrin_common::fatal;
using namespace tarnel::native::gl;

namespace {

// Running totals for one vertex buffer while new_pipeline goes through the attributes. The stride
// is complete after the first pass over them; the offset moves during the second.
struct LayoutCursor {
  std::uint64_t offset = 0;
  std::int32_t stride = 0;
};

// Checks the index before use, so the callers can index cursors with the same buffer_index: that
// vector has one entry per layout.
const BufferLayout& layout_of(std::span<const BufferLayout> layouts, const VertexAttribute& attribute) {
  if (attribute.buffer_index >= layouts.size()) {
    fatal("attribute " + attribute.name + ": buffer_index " + std::to_string(attribute.buffer_index) +
          " outside of " + std::to_string(layouts.size()) + " buffer layouts");
  }
  return layouts[attribute.buffer_index];
}

}  // namespace

// Turns named attributes into slots indexed by shader location, the form apply_bindings_from_slice
// walks. It takes two passes over the attributes, because each slot stores the full stride of its
// buffer, which is known only after all of that buffer's attributes are counted.
PipelineId GlContext::new_pipeline(std::span<const BufferLayout> layouts, std::span<const VertexAttribute> attributes,
                                   ShaderId shader, const PipelineParams& params) {
  // 1-2. The stride of every buffer: the layout's own, or the sum of its attributes' sizes.
  std::vector<LayoutCursor> cursors(layouts.size());
  for (const VertexAttribute& attribute : attributes) {
    const BufferLayout& layout = layout_of(layouts, attribute);
    LayoutCursor& cursor = cursors[attribute.buffer_index];
    // A stride given by the layout wins. Otherwise the sizes add up: attributes of 12 and 8 bytes
    // in one buffer give a stride of 20, with offsets 0 and 12 in the second pass.
    if (layout.stride != 0) {
      cursor.stride = layout.stride;
    } else {
      cursor.stride += size_in_bytes(attribute.format);
    }
    if (cursor.stride > 255) fatal("assertion failed: cache.stride <= 255");
  }

  // 3-4.
  const std::uint32_t program = shader_record(shader).program;
  std::size_t slot_count = 0;
  // A Mat4 takes four consecutive locations, one per column, so two plain attributes and one Mat4
  // give 6 slots. Attributes the shader lacks are counted too, and their slots stay empty.
  for (const VertexAttribute& attribute : attributes) slot_count += attribute.format == VertexFormat::Mat4 ? 4 : 1;
  std::vector<std::optional<VertexAttributeInternal>> slots(slot_count);

  // 5. Offsets advance for every attribute, whether the shader uses it or not.
  const auto place = [&](const VertexAttribute& attribute, GLint location, std::int32_t components,
                         std::uint32_t type, LayoutCursor& cursor, std::int32_t divisor) {
    // A negative location means the program has no such active attribute. No slot is filled, but
    // the caller still moves the offset on.
    if (location < 0) return;
    if (static_cast<std::size_t>(location) >= slots.size()) {
      fatal("attribute: " + attribute.name + ", outside of allocated attributes array len: " +
            std::to_string(slots.size()));
    }
    slots[static_cast<std::size_t>(location)] =
        VertexAttributeInternal{cursor.offset, attribute.buffer_index, static_cast<std::uint32_t>(location),
                                components,    type,                   cursor.stride,
                                divisor,       attribute.integer_as_float};
  };
  for (const VertexAttribute& attribute : attributes) {
    const BufferLayout& layout = layout_of(layouts, attribute);
    LayoutCursor& cursor = cursors[attribute.buffer_index];
    // c_str ends at the first NUL, so a name with one inside would look up a shorter, different
    // name.
    if (auto nul = find_nul(attribute.name)) fatal(to_string(*nul));
    const GLint location = glGetAttribLocation(program, attribute.name.c_str());
    // Divisor 0 advances the attribute for each vertex; a divisor n moves it on once every n
    // instances.
    const std::int32_t divisor = layout.step_func == VertexStep::PerInstance ? layout.step_rate : 0;
    if (attribute.format == VertexFormat::Mat4) {
      for (GLint column = 0; column < 4; ++column) {
        // A missing attribute must stay at -1: adding the column would turn -1 into locations 0, 1
        // and 2 and overwrite other attributes' slots.
        place(attribute, location < 0 ? -1 : location + column, 4, GL_FLOAT, cursor, divisor);
        // One column is four floats of 4 bytes.
        cursor.offset += 16;
      }
    } else {
      place(attribute, location, component_count(attribute.format), gl_vertex_type(attribute.format), cursor,
            divisor);
      cursor.offset += static_cast<std::uint64_t>(size_in_bytes(attribute.format));
    }
  }

  // 6.
  return pipelines_.insert({std::move(slots), params, shader});
}

// Makes a pipeline current, which bindings, uniforms and draw all require. Program, scissor test,
// depth and front face are set on each call; the helpers for culling, blending, stencil and colour
// mask compare with the cache and skip GL calls when nothing changed.
void GlContext::apply_pipeline(PipelineId pipeline) {
  cache_.cur_pipeline = pipeline;
  const PipelineInternal& record = pipeline_record(pipeline);
  const ShaderInternal& shader = shader_record(record.shader);
  const PipelineParams& params = record.params;

  glUseProgram(shader.program);
  glEnable(GL_SCISSOR_TEST);
  // depth_write switches the depth test as a whole. With the test off GL neither compares nor
  // writes depth, and the depth_test comparison has no effect.
  if (params.depth_write) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(gl_comparison(params.depth_test));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glFrontFace(gl_front_face(params.front_face_order));

  apply_cull_face(params.cull_face);
  apply_blend(params.color_blend, params.alpha_blend);
  apply_stencil(params.stencil_test);
  apply_color_mask(params.color_write);
}

// The cache is updated only after GL, and must match the real state: a change to culling made
// elsewhere would go unnoticed here.
void GlContext::apply_cull_face(CullFace cull_face) {
  if (cache_.cull_face == cull_face) return;
  if (cull_face == CullFace::Nothing) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(cull_face == CullFace::Front ? GL_FRONT : GL_BACK);
  }
  cache_.cull_face = cull_face;
}

// Colour blending turns blending on; alpha is an optional refinement of it, so alpha alone is
// fatal. Without alpha, the colour factors and equation serve the alpha channel as well.
void GlContext::apply_blend(const std::optional<BlendState>& color, const std::optional<BlendState>& alpha) {
  if (alpha && !color) fatal("AlphaBlend without ColorBlend");
  if (cache_.color_blend == color && cache_.alpha_blend == alpha) return;
  if (!color) {
    glDisable(GL_BLEND);
  } else {
    // Blending is already on if the cached state had a colour blend, so just the factors and
    // equations change.
    if (!cache_.color_blend) glEnable(GL_BLEND);
    if (alpha) {
      glBlendFuncSeparate(gl_blend_factor(color->src_factor), gl_blend_factor(color->dst_factor),
                          gl_blend_factor(alpha->src_factor), gl_blend_factor(alpha->dst_factor));
      glBlendEquationSeparate(gl_equation(color->equation), gl_equation(alpha->equation));
    } else {
      glBlendFunc(gl_blend_factor(color->src_factor), gl_blend_factor(color->dst_factor));
      glBlendEquationSeparate(gl_equation(color->equation), gl_equation(color->equation));
    }
  }
  cache_.color_blend = color;
  cache_.alpha_blend = alpha;
}

// Front and back faces are set separately, each with its own operations, comparison, reference and
// masks. Absent state turns the test off and leaves the face settings in GL, which is harmless
// because turning it on again sets them all.
void GlContext::apply_stencil(const std::optional<StencilState>& stencil) {
  if (cache_.stencil == stencil) return;
  if (!stencil) {
    glDisable(GL_STENCIL_TEST);
  } else {
    if (!cache_.stencil) glEnable(GL_STENCIL_TEST);
    const std::pair<std::uint32_t, const StencilFaceState*> faces[] = {{GL_FRONT, &stencil->front},
                                                                         {GL_BACK, &stencil->back}};
    for (const auto& [face, state] : faces) {
      glStencilOpSeparate(face, gl_stencil_op(state->fail_op), gl_stencil_op(state->depth_fail_op),
                          gl_stencil_op(state->pass_op));
      glStencilFuncSeparate(face, gl_compare_func(state->test_func), state->test_ref, state->test_mask);
      glStencilMaskSeparate(face, state->write_mask);
    }
  }
  cache_.stencil = stencil;
}

void GlContext::apply_color_mask(ColorMask mask) {
  if (cache_.color_write == mask) return;
  glColorMask(mask.red, mask.green, mask.blue, mask.alpha);
  cache_.color_write = mask;
}

// Removes the record alone: a pipeline holds no GL object of its own, and its shader stays until
// delete_shader. Deleting the same id twice is fatal.
void GlContext::delete_pipeline(PipelineId pipeline) {
  if (pipelines_.records.erase(pipeline) == 0) fatal("unknown pipeline id");
}

}  // namespace tarnel::graphics::gl
