/*
 * Swaps OpenGL state between two users of one context, driven by a table whose entries say how a
 * piece of state is read, set and initialised. GuestGl::enter captures the host's values and
 * applies the guest's; leave captures the guest's and applies the host's; both set only what
 * differs. Snapshots are matched by table position and by the order of units_, so those orders
 * must stay in step. create runs first, with a current context, because the version it reads
 * decides which entries are touched. Separate helpers reset drawing state, delete guest objects
 * and work out the byte span of pixel transfers.
 */
#include "pontrel/kessmir_backend/gl_state.h"

#include <algorithm>
#include <bit>

#include "pontrel/kessmir_backend/shared.h"
#include "tarnel/native/gl.h"

namespace pontrel::kessmir_backend {

namespace gl = tarnel::native::gl;

namespace {

using Values = GlState::Values;

// The value starts at 0 because GL writes nothing when it rejects a query, so a failed read gives
// 0 and not an indeterminate number.
std::int32_t get_integer(GLenum pname) {
  GLint value = 0;
  gl::glGetIntegerv(pname, &value);
  return value;
}

// --- the state table ---

// How a piece of state is read.
enum class Read : std::uint8_t { Integers, Floats, Enabled };

// One piece of global state: how and with which query names it is read (one value each, or the
// first name alone giving `count` values), the call that sets it, and the guest's initial value
// (GL's). Entries of a later GL version than the context's are neither read nor set.
struct StateItem {
  Read read;
  // For capabilities and pixel-store parameters names[0] is also the name the setter passes to GL,
  // since GL uses one enum for both.
  std::array<GLenum, 4> names;
  // At most 4, the size of Values. Slots from `count` on read back as 0, so `initial` must leave
  // them 0 too, or the whole-array comparison in apply would keep finding a difference.
  std::uint8_t count;
  bool one_query;
  GLenum target;  // the binding target or face the setter takes
  // Written as major * 10 + minor, so 43 is GL 4.3; 0 marks state that is handled on every
  // context.
  int version;
  // Receives its own entry, which lets one function serve several entries that differ only in
  // target or name.
  void (*set)(const StateItem& item, const Values& v);
  Values initial;
};

// Values hold raw 32-bit patterns, so signed state survives the round trip: a viewport x of -1 is
// kept as 0xffffffff and comes back as -1.
GLint as_int(std::uint32_t v) { return static_cast<GLint>(v); }
// Floats are kept and compared as bits: 1.0f is 0x3f800000. 0.0 and -0.0 therefore count as
// different, which costs one extra set call and nothing else.
GLfloat as_float(std::uint32_t v) { return std::bit_cast<GLfloat>(v); }
constexpr std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
constexpr std::uint32_t all_bits = 0xffffffffu;

void set_program(const StateItem&, const Values& v) { gl::glUseProgram(v[0]); }
// The target is the draw or the read point, never GL_FRAMEBUFFER, which would move both at once
// and lose a difference between them.
void set_framebuffer(const StateItem& item, const Values& v) { gl::glBindFramebuffer(item.target, v[0]); }
// The element array buffer binding and the attribute set-up belong to the vertex array object, so
// this one call brings them back as well.
void set_vertex_array(const StateItem&, const Values& v) { gl::glBindVertexArray(v[0]); }
void set_renderbuffer(const StateItem& item, const Values& v) { gl::glBindRenderbuffer(item.target, v[0]); }
void set_buffer(const StateItem& item, const Values& v) { gl::glBindBuffer(item.target, v[0]); }
// The value is the full enum as GL reports it, such as GL_TEXTURE3, so no unit offset is added
// here, unlike in read_unit.
void set_active_texture(const StateItem&, const Values& v) { gl::glActiveTexture(v[0]); }
void set_pixel_store(const StateItem& item, const Values& v) { gl::glPixelStorei(item.names[0], as_int(v[0])); }

void set_cap(const StateItem& item, const Values& v) {
  if (v[0]) {
    gl::glEnable(item.names[0]);
  } else {
    gl::glDisable(item.names[0]);
  }
}
// The order of the names in the table entry has to match these arguments: source RGB, destination
// RGB, source alpha, destination alpha.
void set_blend_func(const StateItem&, const Values& v) { gl::glBlendFuncSeparate(v[0], v[1], v[2], v[3]); }
void set_blend_equation(const StateItem&, const Values& v) { gl::glBlendEquationSeparate(v[0], v[1]); }
void set_blend_color(const StateItem&, const Values& v) {
  gl::glBlendColor(as_float(v[0]), as_float(v[1]), as_float(v[2]), as_float(v[3]));
}
void set_depth_func(const StateItem&, const Values& v) { gl::glDepthFunc(v[0]); }
void set_depth_mask(const StateItem&, const Values& v) { gl::glDepthMask(v[0] ? GL_TRUE : GL_FALSE); }
void set_clear_depth(const StateItem&, const Values& v) { gl::glClearDepthf(as_float(v[0])); }
void set_clear_color(const StateItem&, const Values& v) {
  gl::glClearColor(as_float(v[0]), as_float(v[1]), as_float(v[2]), as_float(v[3]));
}
void set_clear_stencil(const StateItem&, const Values& v) { gl::glClearStencil(as_int(v[0])); }
void set_color_mask(const StateItem&, const Values& v) {
  const auto on = [](std::uint32_t x) { return x ? GL_TRUE : GL_FALSE; };
  gl::glColorMask(on(v[0]), on(v[1]), on(v[2]), on(v[3]));
}
// The face comes from the entry, so front and back are saved and set independently. Only the
// reference is signed; the function and the mask are passed as stored.
void set_stencil_func(const StateItem& item, const Values& v) { gl::glStencilFuncSeparate(item.target, v[0], as_int(v[1]), v[2]); }
void set_stencil_op(const StateItem& item, const Values& v) { gl::glStencilOpSeparate(item.target, v[0], v[1], v[2]); }
void set_stencil_mask(const StateItem& item, const Values& v) { gl::glStencilMaskSeparate(item.target, v[0]); }
void set_cull_face(const StateItem&, const Values& v) { gl::glCullFace(v[0]); }
void set_front_face(const StateItem&, const Values& v) { gl::glFrontFace(v[0]); }
void set_polygon_offset(const StateItem&, const Values& v) { gl::glPolygonOffset(as_float(v[0]), as_float(v[1])); }
void set_viewport(const StateItem&, const Values& v) { gl::glViewport(as_int(v[0]), as_int(v[1]), as_int(v[2]), as_int(v[3])); }
void set_scissor(const StateItem&, const Values& v) { gl::glScissor(as_int(v[0]), as_int(v[1]), as_int(v[2]), as_int(v[3])); }

constexpr StateItem binding(GLenum binding, GLenum target, void (*set)(const StateItem&, const Values&),
                            int version = 0) {
  return StateItem{Read::Integers, {binding}, 1, true, target, version, set, {}};
}
constexpr StateItem buffer_binding(GLenum binding, GLenum target, int version = 0) {
  return StateItem{Read::Integers, {binding}, 1, true, target, version, &set_buffer, {}};
}
constexpr StateItem pixel_store(GLenum pname, std::uint32_t initial = 0) {
  return StateItem{Read::Integers, {pname}, 1, true, 0, 0, &set_pixel_store, {initial}};
}
// `initial` is true just for the capabilities GL starts enabled, dithering and multisampling.
constexpr StateItem cap(GLenum cap, int version = 0, bool initial = false) {
  return StateItem{Read::Enabled, {cap}, 1, true, 0, version, &set_cap, {initial ? 1u : 0u}};
}
// Values read with one query each.
constexpr StateItem integers(std::array<GLenum, 4> names, std::uint8_t count, void (*set)(const StateItem&, const Values&),
                             Values initial, GLenum target = 0) {
  // Costs one GL query per name; needed where GL has a separate query name for each argument of
  // the setter.
  return StateItem{Read::Integers, names, count, false, target, 0, set, initial};
}
// Values read with one query.
constexpr StateItem vector(Read read, GLenum name, std::uint8_t count, void (*set)(const StateItem&, const Values&),
                           Values initial) {
  return StateItem{read, {name}, count, true, 0, 0, set, initial};
}

// Indices of the items the guest's initial state fills in at run time.
enum : std::size_t { draw_framebuffer_item = 1, read_framebuffer_item = 2, vertex_array_item = 3 };

// Bindings first (so that the framebuffer the stencil reference is read against is the caller's
// own); the active texture unit is set after the units' bindings.
const StateItem state_items[] = {
    binding(GL_CURRENT_PROGRAM, 0, &set_program),
    binding(GL_DRAW_FRAMEBUFFER_BINDING, GL_DRAW_FRAMEBUFFER, &set_framebuffer),
    binding(GL_READ_FRAMEBUFFER_BINDING, GL_READ_FRAMEBUFFER, &set_framebuffer),
    binding(GL_VERTEX_ARRAY_BINDING, 0, &set_vertex_array),
    binding(GL_RENDERBUFFER_BINDING, GL_RENDERBUFFER, &set_renderbuffer),
    buffer_binding(GL_ARRAY_BUFFER_BINDING, GL_ARRAY_BUFFER),
    buffer_binding(GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_PACK_BUFFER),
    buffer_binding(GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER),
    buffer_binding(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, GL_TRANSFORM_FEEDBACK_BUFFER),
    buffer_binding(GL_UNIFORM_BUFFER_BINDING, GL_UNIFORM_BUFFER, 31),
    buffer_binding(GL_COPY_READ_BUFFER_BINDING, GL_COPY_READ_BUFFER, 31),
    buffer_binding(GL_COPY_WRITE_BUFFER_BINDING, GL_COPY_WRITE_BUFFER, 31),
    buffer_binding(GL_TEXTURE_BUFFER_BINDING, GL_TEXTURE_BUFFER, 31),
    buffer_binding(GL_DRAW_INDIRECT_BUFFER_BINDING, GL_DRAW_INDIRECT_BUFFER, 40),
    buffer_binding(GL_ATOMIC_COUNTER_BUFFER_BINDING, GL_ATOMIC_COUNTER_BUFFER, 42),
    buffer_binding(GL_DISPATCH_INDIRECT_BUFFER_BINDING, GL_DISPATCH_INDIRECT_BUFFER, 43),
    buffer_binding(GL_SHADER_STORAGE_BUFFER_BINDING, GL_SHADER_STORAGE_BUFFER, 43),
    buffer_binding(GL_QUERY_BUFFER_BINDING, GL_QUERY_BUFFER, 44),
    StateItem{Read::Integers, {GL_ACTIVE_TEXTURE}, 1, true, 0, 0, &set_active_texture, {GL_TEXTURE0}},
    pixel_store(GL_PACK_SWAP_BYTES),
    pixel_store(GL_PACK_LSB_FIRST),
    pixel_store(GL_PACK_ROW_LENGTH),
    pixel_store(GL_PACK_IMAGE_HEIGHT),
    pixel_store(GL_PACK_SKIP_ROWS),
    pixel_store(GL_PACK_SKIP_PIXELS),
    pixel_store(GL_PACK_SKIP_IMAGES),
    pixel_store(GL_PACK_ALIGNMENT, 4),
    pixel_store(GL_UNPACK_SWAP_BYTES),
    pixel_store(GL_UNPACK_LSB_FIRST),
    pixel_store(GL_UNPACK_ROW_LENGTH),
    pixel_store(GL_UNPACK_IMAGE_HEIGHT),
    pixel_store(GL_UNPACK_SKIP_ROWS),
    pixel_store(GL_UNPACK_SKIP_PIXELS),
    pixel_store(GL_UNPACK_SKIP_IMAGES),
    pixel_store(GL_UNPACK_ALIGNMENT, 4),
    // Every capability of glEnable in core GL up to 4.6 that is not indexed.
    cap(GL_BLEND),
    cap(GL_CLIP_DISTANCE0), cap(GL_CLIP_DISTANCE1), cap(GL_CLIP_DISTANCE2), cap(GL_CLIP_DISTANCE3),
    cap(GL_CLIP_DISTANCE4), cap(GL_CLIP_DISTANCE5), cap(GL_CLIP_DISTANCE6), cap(GL_CLIP_DISTANCE7),
    cap(GL_COLOR_LOGIC_OP),
    cap(GL_CULL_FACE),
    cap(GL_DEBUG_OUTPUT, 43),
    cap(GL_DEBUG_OUTPUT_SYNCHRONOUS, 43),
    cap(GL_DEPTH_CLAMP, 32),
    cap(GL_DEPTH_TEST),
    cap(GL_DITHER, 0, true),
    cap(GL_FRAMEBUFFER_SRGB, 30),
    cap(GL_LINE_SMOOTH),
    cap(GL_MULTISAMPLE, 0, true),
    cap(GL_POLYGON_OFFSET_FILL),
    cap(GL_POLYGON_OFFSET_LINE),
    cap(GL_POLYGON_OFFSET_POINT),
    cap(GL_POLYGON_SMOOTH),
    cap(GL_PRIMITIVE_RESTART, 31),
    cap(GL_PRIMITIVE_RESTART_FIXED_INDEX, 43),
    cap(GL_PROGRAM_POINT_SIZE, 32),
    cap(GL_RASTERIZER_DISCARD, 30),
    cap(GL_SAMPLE_ALPHA_TO_COVERAGE),
    cap(GL_SAMPLE_ALPHA_TO_ONE),
    cap(GL_SAMPLE_COVERAGE),
    cap(GL_SAMPLE_SHADING, 40),
    cap(GL_SAMPLE_MASK, 32),
    cap(GL_SCISSOR_TEST),
    cap(GL_STENCIL_TEST),
    cap(GL_TEXTURE_CUBE_MAP_SEAMLESS, 32),
    integers({GL_BLEND_SRC_RGB, GL_BLEND_DST_RGB, GL_BLEND_SRC_ALPHA, GL_BLEND_DST_ALPHA}, 4, &set_blend_func,
             {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO}),
    integers({GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA}, 2, &set_blend_equation, {GL_FUNC_ADD, GL_FUNC_ADD}),
    vector(Read::Floats, GL_BLEND_COLOR, 4, &set_blend_color, {}),
    integers({GL_DEPTH_FUNC}, 1, &set_depth_func, {GL_LESS}),
    integers({GL_DEPTH_WRITEMASK}, 1, &set_depth_mask, {GL_TRUE}),
    vector(Read::Floats, GL_DEPTH_CLEAR_VALUE, 1, &set_clear_depth, {bits(1.0f)}),
    vector(Read::Floats, GL_COLOR_CLEAR_VALUE, 4, &set_clear_color, {}),
    integers({GL_STENCIL_CLEAR_VALUE}, 1, &set_clear_stencil, {}),
    vector(Read::Integers, GL_COLOR_WRITEMASK, 4, &set_color_mask, {1, 1, 1, 1}),
    // A stencil reference reads back clamped to the bound framebuffer's stencil bits.
    integers({GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK}, 3, &set_stencil_func, {GL_ALWAYS, 0, all_bits},
             GL_FRONT),
    integers({GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK}, 3, &set_stencil_func,
             {GL_ALWAYS, 0, all_bits}, GL_BACK),
    integers({GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS}, 3, &set_stencil_op,
             {GL_KEEP, GL_KEEP, GL_KEEP}, GL_FRONT),
    integers({GL_STENCIL_BACK_FAIL, GL_STENCIL_BACK_PASS_DEPTH_FAIL, GL_STENCIL_BACK_PASS_DEPTH_PASS}, 3,
             &set_stencil_op, {GL_KEEP, GL_KEEP, GL_KEEP}, GL_BACK),
    integers({GL_STENCIL_WRITEMASK}, 1, &set_stencil_mask, {all_bits}, GL_FRONT),
    integers({GL_STENCIL_BACK_WRITEMASK}, 1, &set_stencil_mask, {all_bits}, GL_BACK),
    integers({GL_CULL_FACE_MODE}, 1, &set_cull_face, {GL_BACK}),
    integers({GL_FRONT_FACE}, 1, &set_front_face, {GL_CCW}),
    StateItem{Read::Floats, {GL_POLYGON_OFFSET_FACTOR, GL_POLYGON_OFFSET_UNITS}, 2, false, 0, 0, &set_polygon_offset, {}},
    // The guest's initial viewport and scissor box are its canvas.
    vector(Read::Integers, GL_VIEWPORT, 4, &set_viewport, {}),
    vector(Read::Integers, GL_SCISSOR_BOX, 4, &set_scissor, {}),
};
// initial_state writes the canvas to these two positions, so the viewport and scissor entries must
// stay the last two of the table, in this order.
constexpr std::size_t viewport_item = std::size(state_items) - 2;
constexpr std::size_t scissor_item = std::size(state_items) - 1;
// The index of the GL_ACTIVE_TEXTURE entry: five object bindings (0 to 4) and thirteen buffer
// bindings (5 to 17) precede it. An entry inserted before it must raise this number, or capture
// would hand some other value to glActiveTexture.
constexpr std::size_t active_texture_item = 18;

// The texture targets of one unit, with the query of each binding.
struct TextureTarget {
  GLenum target;
  GLenum binding;
  int version;
};
// A target's position here is its index in each unit's list of names, in both the wanted and the
// current state. Reordering is harmless as long as all lists are built by walking this table.
constexpr TextureTarget texture_targets[] = {
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, 0},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, 0},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, 0},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, 0},
    {GL_TEXTURE_1D_ARRAY, GL_TEXTURE_BINDING_1D_ARRAY, 30},
    {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, 30},
    {GL_TEXTURE_RECTANGLE, GL_TEXTURE_BINDING_RECTANGLE, 31},
    {GL_TEXTURE_BUFFER, GL_TEXTURE_BINDING_BUFFER, 31},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, 32},
    {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY, 32},
    {GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, 40},
};

// Unused slots stay 0, so two readings of the same state compare equal as whole arrays.
Values read_item(const StateItem& item) {
  Values v{};
  if (item.read == Read::Enabled) {
    // Reduced to 0 or 1 so that it compares equal to the initial values made by cap.
    v[0] = gl::glIsEnabled(item.names[0]) ? 1 : 0;
  } else if (item.read == Read::Floats) {
    std::array<GLfloat, 4> floats{};
    // A single query makes GL write all its values at once, up to the four the array has room for.
    // The polygon offset is the float entry that needs a query per name.
    if (item.one_query) {
      gl::glGetFloatv(item.names[0], floats.data());
    } else {
      for (std::size_t i = 0; i < item.count; ++i) gl::glGetFloatv(item.names[i], &floats[i]);
    }
    for (std::size_t i = 0; i < item.count; ++i) v[i] = std::bit_cast<std::uint32_t>(floats[i]);
  } else if (item.one_query) {
    std::array<GLint, 4> ints{};
    gl::glGetIntegerv(item.names[0], ints.data());
    for (std::size_t i = 0; i < item.count; ++i) v[i] = static_cast<std::uint32_t>(ints[i]);
  } else {
    for (std::size_t i = 0; i < item.count; ++i) v[i] = static_cast<std::uint32_t>(get_integer(item.names[i]));
  }
  return v;
}

// Leaves `unit` as the active unit, because GL answers binding queries for the active one; callers
// must select the right unit afterwards.
std::vector<std::uint32_t> read_unit(std::uint32_t unit, int version) {
  gl::glActiveTexture(GL_TEXTURE0 + unit);
  std::vector<std::uint32_t> names;
  for (const TextureTarget& target : texture_targets) {
    // A target the context lacks still gets a 0, which keeps the list aligned with
    // texture_targets.
    names.push_back(target.version <= version ? static_cast<std::uint32_t>(get_integer(target.binding)) : 0);
  }
  return names;
}

// Takes a full snapshot and leaves GL as it found it. The units of the result follow the order of
// `units`.
GlState capture(int version, const std::vector<std::uint32_t>& units) {
  GlState state;
  state.values.reserve(std::size(state_items));
  // This runs before the units are walked, since read_unit changes the active unit and the
  // caller's own must be the one recorded. Entries newer than the context get zeros as
  // placeholders so that positions still match the table.
  for (const StateItem& item : state_items) state.values.push_back(item.version <= version ? read_item(item) : Values{});
  if (!units.empty()) {
    for (const std::uint32_t unit : units) state.units.emplace_back(unit, read_unit(unit, version));
    // Undoes the unit switching done by read_unit.
    gl::glActiveTexture(state.values[active_texture_item][0]);
  }
  return state;
}

// Sets one unit's bindings where they differ from the current ones; true when it made a call.
bool apply_unit(std::uint32_t unit, const std::vector<std::uint32_t>& wanted, const std::vector<std::uint32_t>& current,
                int version) {
  // Selects the unit at the first difference only, so a unit whose bindings already agree costs no
  // GL call.
  bool active = false;
  for (std::size_t i = 0; i < std::size(texture_targets); ++i) {
    if (wanted[i] == current[i] || texture_targets[i].version > version) continue;
    if (!active) gl::glActiveTexture(GL_TEXTURE0 + unit);
    active = true;
    gl::glBindTexture(texture_targets[i].target, wanted[i]);
  }
  return active;
}

// Makes GL's state `wanted`, knowing it is `current`: only what differs is set.
void apply(const GlState& wanted, const GlState& current, int version) {
  // Units come before the table so that the active-texture entry, set in the second loop, has the
  // last word on which unit is active.
  bool unit_changed = false;
  for (std::size_t u = 0; u < wanted.units.size(); ++u) {
    // Units are paired by position, so both states must list the same units in the same order. The
    // compound assignment does not short-circuit: apply_unit runs for each unit even after one has
    // reported a change.
    unit_changed |= apply_unit(wanted.units[u].first, wanted.units[u].second, current.units[u].second, version);
  }
  for (std::size_t i = 0; i < std::size(state_items); ++i) {
    const StateItem& item = state_items[i];
    if (item.version > version) continue;
    // apply_unit leaves its unit active, so equal values are not enough to skip this entry. If
    // both states have GL_TEXTURE0 active but unit 3 needed rebinding, unit 3 is now active and
    // GL_TEXTURE0 has to be set again.
    const bool forced = i == active_texture_item && unit_changed;
    if (forced || wanted.values[i] != current.values[i]) item.set(item, wanted.values[i]);
  }
}

// Components per pixel of a transfer format.
std::optional<std::uint64_t> components(std::uint32_t format) {
  switch (format) {
    case GL_RED: case GL_GREEN: case GL_BLUE: case GL_ALPHA: case GL_RED_INTEGER: case GL_GREEN_INTEGER:
    case GL_BLUE_INTEGER: case GL_DEPTH_COMPONENT: case GL_STENCIL_INDEX: case 0x1909 /* LUMINANCE */:
      return 1;
    // GL pairs GL_DEPTH_STENCIL with packed types only, and for those pixel_transfer_bytes does
    // not use this count.
    case GL_RG: case GL_RG_INTEGER: case GL_DEPTH_STENCIL: case 0x190A /* LUMINANCE_ALPHA */:
      return 2;
    case GL_RGB: case GL_BGR: case GL_RGB_INTEGER: case GL_BGR_INTEGER:
      return 3;
    case GL_RGBA: case GL_BGRA: case GL_RGBA_INTEGER: case GL_BGRA_INTEGER:
      return 4;
    default:
      return std::nullopt;
  }
}

// Tells pixel_transfer_bytes whether to multiply by the component count.
struct TypeSize {
  std::uint64_t bytes;  // of one component, or of the whole pixel for packed types
  bool packed;
};

std::optional<TypeSize> type_size(std::uint32_t type) {
  switch (type) {
    case GL_UNSIGNED_BYTE: case GL_BYTE: return TypeSize{1, false};
    case GL_UNSIGNED_SHORT: case GL_SHORT: case GL_HALF_FLOAT: return TypeSize{2, false};
    case GL_UNSIGNED_INT: case GL_INT: case GL_FLOAT: return TypeSize{4, false};
    case GL_UNSIGNED_BYTE_3_3_2: case GL_UNSIGNED_BYTE_2_3_3_REV: return TypeSize{1, true};
    case GL_UNSIGNED_SHORT_5_6_5: case GL_UNSIGNED_SHORT_5_6_5_REV: case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV: case GL_UNSIGNED_SHORT_5_5_5_1: case GL_UNSIGNED_SHORT_1_5_5_5_REV:
      return TypeSize{2, true};
    case GL_UNSIGNED_INT_8_8_8_8: case GL_UNSIGNED_INT_8_8_8_8_REV: case GL_UNSIGNED_INT_10_10_10_2:
    case GL_UNSIGNED_INT_2_10_10_10_REV: case GL_UNSIGNED_INT_10F_11F_11F_REV: case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
      return TypeSize{4, true};
    // A 32-bit float followed by a 32-bit word that holds the stencil bits, so 8 bytes for each
    // pixel.
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: return TypeSize{8, true};
    default: return std::nullopt;
  }
}

}  // namespace

void GuestGl::create(std::uint32_t canvas_width, std::uint32_t canvas_height) {
  // Same order as GL's viewport and scissor values: x, y, width, height.
  canvas_ = {0, 0, canvas_width, canvas_height};
  // GL 4.6 becomes 46, comparable with the versions in the tables.
  version_ = get_integer(GL_MAJOR_VERSION) * 10 + get_integer(GL_MINOR_VERSION);
  // At least one, so that unit 0, which the guest has from the start, stays in range even when the
  // query gives 0.
  texture_units_ = static_cast<std::uint32_t>(std::max(1, get_integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS)));
  make_standins();
}

// Starts the guest afresh and forgets its earlier state and used units. The names are only
// reserved here; GL creates the objects when apply first binds them.
void GuestGl::make_standins() {
  gl::glGenFramebuffers(1, &standin_framebuffer_);
  gl::glGenVertexArrays(1, &standin_vertex_array_);
  // Must agree with initial_state, which lists unit 0 alone, because apply pairs the two by
  // position.
  units_ = {0};
  // Comes after the names are generated, since initial_state copies them into the bindings.
  guest_ = initial_state();
}

GlState GuestGl::initial_state() const {
  GlState state;
  for (const StateItem& item : state_items) state.values.push_back(item.initial);
  state.values[draw_framebuffer_item][0] = standin_framebuffer_;
  state.values[read_framebuffer_item][0] = standin_framebuffer_;
  state.values[vertex_array_item][0] = standin_vertex_array_;
  state.values[viewport_item] = canvas_;
  state.values[scissor_item] = canvas_;
  state.units.emplace_back(0, std::vector<std::uint32_t>(std::size(texture_targets), 0));
  return state;
}

void GuestGl::enter() {
  if (standin_framebuffer_ == 0) make_standins();
  // Read over the same units_ that guest_ was built with, which gives apply matching lists.
  host_ = capture(version_, units_);
  apply(guest_, host_, version_);
  // Set after the swap: from here on active_texture may extend both snapshots.
  in_call_ = true;
}

void GuestGl::leave() {
  in_call_ = false;
  // A query does not outlive the call that began it: the host's drawing would be counted in it,
  // and the host could begin none of its own on that target.
  for (const GLenum target : std::exchange(open_queries_, {})) gl::glEndQuery(target);
  // Read from GL and not tracked call by call, so whatever the guest's calls changed is included.
  // It has to happen before the host's state goes back in, and it also tells apply which values
  // need changing.
  guest_ = capture(version_, units_);
  // Units first used during this call are in both lists by now, so their host bindings return too.
  apply(host_, guest_, version_);
}

void GuestGl::release() {
  if (standin_framebuffer_ != 0) gl::glDeleteFramebuffers(1, &standin_framebuffer_);
  if (standin_vertex_array_ != 0) gl::glDeleteVertexArrays(1, &standin_vertex_array_);
  standin_framebuffer_ = 0;
  standin_vertex_array_ = 0;
}

// Units are added on first use, so a guest that uses few of them does not pay for reading all the
// context offers on each call.
void GuestGl::active_texture(std::uint32_t texture) {
  // For a value below GL_TEXTURE0 the unsigned subtraction wraps round, hence the separate
  // comparison in the condition below. GL_TEXTURE3 gives unit 3.
  const std::uint32_t unit = texture - GL_TEXTURE0;
  if (in_call_ && texture >= GL_TEXTURE0 && unit < texture_units_ && std::ranges::find(units_, unit) == units_.end()) {
    // The host's bindings of the unit are put back after the call; the guest's start empty.
    std::vector<std::uint32_t> host = read_unit(unit, version_);
    std::vector<std::uint32_t> none(std::size(texture_targets), 0);
    // The result can be ignored: the call at the end selects this same unit whether or not
    // anything was unbound.
    static_cast<void>(apply_unit(unit, none, host, version_));
    // These three lists must grow together and in the same order, since leave pairs them by index.
    units_.push_back(unit);
    host_.units.emplace_back(unit, std::move(host));
    guest_.units.emplace_back(unit, std::move(none));
  }
  // An out-of-range value also arrives here, unrecorded, and GL answers it with its own error.
  gl::glActiveTexture(texture);
}

bool GuestGl::protects_capability(std::uint32_t cap) const {
  return std::ranges::any_of(state_items, [&](const StateItem& item) {
    // A capability newer than the context gives false, because enter and leave skip its entry.
    return item.read == Read::Enabled && item.names[0] == cap && item.version <= version_;
  });
}

void GuestGl::begin_query(std::uint32_t target, std::uint32_t id) {
  // GL reports a refused start only through its error flag. Asking for the running query
  // afterwards shows the outcome without consuming an error the guest may want to read.
  gl::glBeginQuery(target, id);
  GLint current = 0;
  gl::glGetQueryiv(target, GL_CURRENT_QUERY, &current);
  // If query 7 is running and the guest begins 9 on the same target, GL refuses, the current query
  // is still 7 and nothing is recorded. Beginning 7 again finds the target already listed; a
  // second entry would make leave end it twice.
  if (static_cast<std::uint32_t>(current) == id && std::ranges::find(open_queries_, target) == open_queries_.end()) {
    open_queries_.push_back(target);
  }
}

void GuestGl::end_query(std::uint32_t target) {
  const auto open = std::ranges::find(open_queries_, target);
  // A target without a recorded query is ignored silently, so a guest cannot end a query the host
  // has running.
  if (open == open_queries_.end()) return;
  // Removed from the list so that leave does not end it a second time.
  open_queries_.erase(open);
  gl::glEndQuery(target);
}

std::uint32_t framebuffer_zero(const Inner& inner) {
  return inner.default_framebuffer.value_or(inner.gl_context.standin_framebuffer());
}

GlViewport read_viewport() {
  GlViewport viewport{};
  gl::glGetIntegerv(GL_VIEWPORT, viewport.data());
  return viewport;
}

// Changes GL directly and saves nothing; blending, depth testing and bindings keep their values.
void reset_state(const GlViewport& v) {
  gl::glViewport(v[0], v[1], v[2], v[3]);
  // The box is set although the test is turned off below, so enabling the test later starts from
  // this rectangle.
  gl::glScissor(v[0], v[1], v[2], v[3]);
  gl::glDisable(GL_CULL_FACE);
  gl::glDisable(GL_SCISSOR_TEST);
  gl::glDisable(GL_STENCIL_TEST);
  gl::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Unlike the table's setters, this call sets the front and back masks together.
  gl::glStencilMask(0xffffffffu);
  gl::glDepthMask(GL_TRUE);
}

std::size_t release_guest_objects(Inner& inner) {
  inner.gl_context.release();
  // The remembered names are dropped along with the objects, because GL may hand the same numbers
  // out again.
  inner.default_framebuffer.reset();
  inner.bound_framebuffer = 0;
  GlResources& objects = inner.gl;
  // Taken before the sets are emptied below.
  const std::size_t count = objects.count();
  if (count == 0) return 0;

  const auto delete_all = [](std::unordered_set<std::uint32_t>& set, auto delete_names) {
    // GL wants a contiguous array, which a set does not provide.
    const std::vector<GLuint> names(set.begin(), set.end());
    set.clear();
    if (!names.empty()) delete_names(static_cast<GLsizei>(names.size()), names.data());
  };
  // Framebuffers go first: a texture or renderbuffer still attached to an unbound framebuffer
  // would keep its storage until that framebuffer was deleted.
  delete_all(objects.framebuffers, gl::glDeleteFramebuffers);
  delete_all(objects.renderbuffers, gl::glDeleteRenderbuffers);
  delete_all(objects.textures, gl::glDeleteTextures);
  // A buffer attached to one of the guest's vertex arrays keeps its storage until that array goes,
  // on the next line.
  delete_all(objects.buffers, gl::glDeleteBuffers);
  delete_all(objects.vertex_arrays, gl::glDeleteVertexArrays);
  delete_all(objects.queries, gl::glDeleteQueries);
  // Programs go before shaders, since GL only marks a shader for deletion while it is attached to
  // a program.
  for (const std::uint32_t program : std::exchange(objects.programs, {})) gl::glDeleteProgram(program);
  for (const std::uint32_t shader : std::exchange(objects.shaders, {})) gl::glDeleteShader(shader);
  return count;
}

// Measures from the start address to the last byte touched, skips included. RGB unsigned bytes, 5
// by 3 pixels with alignment 4 and no skips: a row has 15 bytes, the stride is 16, and the total
// is 2 * 16 + 15 = 47. Needs the current GL context, as it reads the pixel-store state of the
// moment.
std::optional<std::uint64_t> pixel_transfer_bytes(std::int32_t width, std::int32_t height, std::uint32_t format,
                                                  std::uint32_t type, bool pack) {
  const auto n = components(format);
  const auto size = type_size(type);
  // Checked before the dimensions, so an unknown combination gives nothing even for an empty
  // rectangle.
  if (!n || !size) return std::nullopt;
  if (width <= 0 || height <= 0) return 0;

  // OpenGL 4.6 core, section 8.4.4.1 (unpacking) and 18.2.8 (packing): rows of `row_length` pixels,
  // each padded to the alignment; the skips move the start.
  const auto store = [pack](GLenum pack_name, GLenum unpack_name) {
    return static_cast<std::int64_t>(std::max(0, get_integer(pack ? pack_name : unpack_name)));
  };
  // At least 1, since the stride calculation divides by it.
  const std::uint64_t alignment = std::max<std::int64_t>(1, store(GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT));
  const std::int64_t row_length_setting = store(GL_PACK_ROW_LENGTH, GL_UNPACK_ROW_LENGTH);
  const std::uint64_t skip_pixels = store(GL_PACK_SKIP_PIXELS, GL_UNPACK_SKIP_PIXELS);
  const std::uint64_t skip_rows = store(GL_PACK_SKIP_ROWS, GL_UNPACK_SKIP_ROWS);

  // A row length of 0 is GL's way of saying that rows are as long as the transfer is wide.
  const std::uint64_t row_length = row_length_setting > 0 ? row_length_setting : static_cast<std::uint64_t>(width);
  const std::uint64_t element = size->bytes;
  // A packed type holds the whole pixel: RGB as GL_UNSIGNED_SHORT_5_6_5 takes 2 bytes, not 6.
  const std::uint64_t group = size->packed ? element : element * *n;
  const std::uint64_t row_bytes = group * row_length;
  // Padding applies only when the component is smaller than the alignment. One RGB float pixel per
  // row with alignment 8 has 12 bytes, rounded up to (12 + 7) / 8 * 8 = 16.
  const std::uint64_t stride =
      element >= alignment ? row_bytes : (row_bytes + alignment - 1) / alignment * alignment;
  // The last row counts without its padding, because GL does not touch those bytes. The height is
  // at least 1 here, so the subtraction cannot wrap. With one skipped row and two skipped pixels
  // the example above becomes 16 + 6 + 47 = 69.
  return skip_rows * stride + skip_pixels * group + (static_cast<std::uint64_t>(height) - 1) * stride +
         static_cast<std::uint64_t>(width) * group;
}

}  // namespace pontrel::kessmir_backend
