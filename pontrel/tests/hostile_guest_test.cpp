/*
 * Runs guests that misuse the host's GL context, memory spans and text, and checks that the host
 * is left as it was. Named facts are the common currency: the planted objects and the global state
 * are each read into an ordered list before a guest call and again after it, and the two lists are
 * compared by position. A picture drawn through the host's cached back end catches damage that the
 * lists do not name. Baselines have to be taken before the guest loads, because loading already
 * runs its init. The last test judges by the log and by the requests a recording window received.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <functional>
#include <utility>

#include "guest_harness.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"

namespace {

using namespace pontrel_test;
namespace gl = tarnel::native::gl;

class HostileGuest : public GlTest {
 protected:
  // Runs every kind of guest call (each goes for the host's GL context) and, after each one, checks.
  static void after_every_guest_call(pontrel::Game& game, const std::function<void(const char*)>& check) {
    // Loading has already run the guest's init, so this first check covers it before another call
    // is made.
    check("init");
    // A failed ASSERT returns from this helper only: the remaining calls, shutdown included, are
    // skipped and the test body goes on.
    ASSERT_TRUE(game.frame());
    check("frame");
    game.key_down(1, 0, 0);
    check("key");
    game.mouse_motion(1.0f, 2.0f);
    check("mouse");
    // A guest without a resize export would answer false, so expecting true also makes sure that
    // the guest's code ran here.
    ASSERT_EQ(game.resize(pontrel::Viewport::make(32, 16, 1.0f)), true);
    check("resize");
    game.shutdown();
    check("shutdown");
  }
};

// Objects of the host's that a guest could name: a texture, a buffer, a linked program and the
// framebuffer, renderbuffers and vertex array the host draws with.
class PlantedObjects {
 public:
  // Needs a current GL context. The framebuffer and vertex array stay the host's: they are only
  // inspected, and the destructor leaves them alone.
  explicit PlantedObjects(std::uint32_t framebuffer, std::uint32_t vertex_array)
      : framebuffer_(framebuffer), vertex_array_(vertex_array) {
    // Four RGBA texels of 4 bytes are 16 bytes, enough for the 2 x 2 texture, and the same bytes
    // fill the buffer. None is zero, so a cleared byte shows up as a change.
    const std::uint8_t pixels[16] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255};
    gl::glGenTextures(1, &texture_);
    gl::glBindTexture(GL_TEXTURE_2D, texture_);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl::glBindTexture(GL_TEXTURE_2D, 0);
    gl::glGenBuffers(1, &buffer_);
    gl::glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    gl::glBufferData(GL_ARRAY_BUFFER, sizeof pixels, pixels, GL_STATIC_DRAW);
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    program_ = gl::glCreateProgram();
    for (const auto& [type, source] :
         {std::pair{GL_VERTEX_SHADER, "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n"},
          std::pair{GL_FRAGMENT_SHADER, "#version 330 core\nuniform vec4 c;\nout vec4 f;\nvoid main() { f = c; }\n"}}) {
      const GLuint shader = gl::glCreateShader(type);
      gl::glShaderSource(shader, 1, &source, nullptr);
      gl::glCompileShader(shader);
      gl::glAttachShader(program_, shader);
      // The shaders stay attached and undeleted after linking, so that facts() can watch the
      // attachment count and each source length.
      shaders_.push_back(shader);
    }
    gl::glLinkProgram(program_);
  }
  ~PlantedObjects() {
    gl::glDeleteTextures(1, &texture_);
    gl::glDeleteBuffers(1, &buffer_);
    gl::glDeleteProgram(program_);
    for (const GLuint shader : shaders_) gl::glDeleteShader(shader);
  }
  // A copy would delete the same GL names a second time in its destructor.
  PlantedObjects(const PlantedObjects&) = delete;
  PlantedObjects& operator=(const PlantedObjects&) = delete;

  // What the guest must not change, each fact with its name. Leaves the host's bindings as found.
  [[nodiscard]] std::vector<std::pair<std::string, std::int64_t>> facts() const {
    // The order of the entries is part of the result, because changed() pairs two lists by index.
    std::vector<std::pair<std::string, std::int64_t>> facts;

    const auto fact = [&](std::string name, std::int64_t value) { facts.emplace_back(std::move(name), value); };
    const auto image = texture_pixels(texture_, 2, 2);
    for (std::size_t i = 0; i < image.rgba.size(); ++i) fact("texture byte " + std::to_string(i), image.rgba[i]);
    // A swizzle alters what a shader samples without touching the stored texels, so the byte
    // comparison above could not show it.
    fact("texture swizzle red", texture_parameter(GL_TEXTURE_SWIZZLE_R));

    // The function is looked up by name and cast, so the signature written here has to match the
    // GL entry point exactly.
    const auto get_buffer_data = reinterpret_cast<void (*)(GLenum, GLintptr, GLsizeiptr, void*)>(gl_function("glGetBufferSubData"));
    std::uint8_t bytes[16] = {};
    gl::glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    // buffer_size() asks about whatever is bound to GL_ARRAY_BUFFER, so it has to run between the
    // bind above and the unbind below.
    fact("buffer size", buffer_size());
    get_buffer_data(GL_ARRAY_BUFFER, 0, sizeof bytes, bytes);
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (std::size_t i = 0; i < sizeof bytes; ++i) fact("buffer byte " + std::to_string(i), bytes[i]);

    const auto get_program = [&](GLenum pname) {
      // A failing query leaves its output untouched, so the -1 would stand out against the earlier
      // value. The other queries here start from -1 for the same reason.
      GLint value = -1;
      gl::glGetProgramiv(program_, pname, &value);
      return value;
    };
    fact("program linked", get_program(GL_LINK_STATUS));
    fact("program shaders", get_program(GL_ATTACHED_SHADERS));
    fact("program uniform", gl::glGetUniformLocation(program_, "c"));
    for (const GLuint shader : shaders_) {
      GLint length = -1;
      gl::glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
      fact("shader source length", length);
    }

    const auto attachment = reinterpret_cast<void (*)(GLenum, GLenum, GLenum, GLint*)>(
        gl_function("glGetFramebufferAttachmentParameteriv"));
    const auto renderbuffer = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(gl_function("glGetRenderbufferParameteriv"));
    // The framebuffer and vertex array bindings are queried and put back, while the texture, array
    // buffer and renderbuffer bindings end at 0.
    const GLint bound_framebuffer = gl_integer(GL_FRAMEBUFFER_BINDING);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    fact("draw buffer", gl_integer(GL_DRAW_BUFFER0));
    fact("read buffer", gl_integer(GL_READ_BUFFER));
    for (const GLenum point : {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT}) {
      GLint name = -1;
      attachment(GL_FRAMEBUFFER, point, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
      fact("attachment " + std::to_string(point), name);
      // An empty point adds only its name, a filled one adds three renderbuffer facts as well.
      // Detaching a renderbuffer therefore changes the name and also shortens the list by three.
      if (name <= 0) continue;
      gl::glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(name));
      for (const GLenum size : {GL_RENDERBUFFER_WIDTH, GL_RENDERBUFFER_HEIGHT, GL_RENDERBUFFER_INTERNAL_FORMAT}) {
        GLint value = -1;
        renderbuffer(GL_RENDERBUFFER, size, &value);
        fact("renderbuffer of " + std::to_string(point) + " " + std::to_string(size), value);
      }
      gl::glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    gl::glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound_framebuffer));

    const auto attribute = reinterpret_cast<void (*)(GLuint, GLenum, GLint*)>(gl_function("glGetVertexAttribiv"));
    const GLint bound_vertex_array = gl_integer(GL_VERTEX_ARRAY_BINDING);
    gl::glBindVertexArray(vertex_array_);
    // The element buffer binding belongs to the vertex array, so it can be read only while that
    // array is bound.
    fact("element buffer", gl_integer(GL_ELEMENT_ARRAY_BUFFER_BINDING));
    for (GLuint index = 0; index < 4; ++index) {
      for (const GLenum pname : {GL_VERTEX_ATTRIB_ARRAY_ENABLED, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING}) {
        GLint value = -1;
        attribute(index, pname, &value);
        fact("attribute " + std::to_string(index) + " " + std::to_string(pname), value);
      }
    }
    gl::glBindVertexArray(static_cast<GLuint>(bound_vertex_array));
    return facts;
  }

 private:
  std::int64_t texture_parameter(GLenum pname) const {
    const auto get = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(gl_function("glGetTexParameteriv"));
    GLint value = -1;
    gl::glBindTexture(GL_TEXTURE_2D, texture_);
    get(GL_TEXTURE_2D, pname, &value);
    gl::glBindTexture(GL_TEXTURE_2D, 0);
    return value;
  }
  // Precondition: the caller has bound the buffer in question to GL_ARRAY_BUFFER.
  static std::int64_t buffer_size() {
    const auto get = reinterpret_cast<void (*)(GLenum, GLenum, GLint*)>(gl_function("glGetBufferParameteriv"));
    GLint value = -1;
    get(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &value);
    return value;
  }

  // Names borrowed from the host; they must stay valid for as long as facts() is called.
  std::uint32_t framebuffer_;
  std::uint32_t vertex_array_;
  GLuint texture_ = 0;
  GLuint buffer_ = 0;
  GLuint program_ = 0;
  std::vector<GLuint> shaders_;
};

using Facts = std::vector<std::pair<std::string, std::int64_t>>;

// "name: before -> after" for every fact that changed.
std::vector<std::string> changed(const Facts& before, const Facts& after) {
  // Entries are compared as name and value together, so a list that has shifted is reported too,
  // and the later name is printed for that case. With lists of 5 and 3 entries the first 3 are
  // compared and the count message is added.
  std::vector<std::string> changes;
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] != after[i]) {
      changes.push_back(before[i].first + ": " + std::to_string(before[i].second) + " -> " + after[i].first + " " +
                        std::to_string(after[i].second));
    }
  }
  if (before.size() != after.size()) changes.push_back("fact count changed");
  return changes;
}

// Takes the facts once, before loading, and compares them after each call against that same
// baseline. An empty list of changes is expected, so a failure prints just the facts that differ.
TEST_F(HostileGuest, ReachesOnlyTheObjectsItCreated) {
  // Declared before the game, so the planted objects are destroyed after it.
  const PlantedObjects planted(host_framebuffer(), host_vertex_array());
  const auto expected = planted.facts();
  auto game = load_guest("hostile_gl_names");
  ASSERT_TRUE(game) << game.error();
  after_every_guest_call(*game, [&](const char* call) {
    EXPECT_EQ(changed(expected, planted.facts()), std::vector<std::string>{}) << "after " << call;
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_FRAMEBUFFER_BINDING)), host_framebuffer()) << "after " << call;
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_VERTEX_ARRAY_BINDING)), host_vertex_array()) << "after " << call;
  });
}

// The host's own drawing, as the browser's chrome draws: through the window layer's GL back end,
// whose cache trusts GL to hold what it last set. Each picture uploads its texture again (through
// the pixel-store state) and draws two blended, textured, indexed quads into the window's
// framebuffer.
class HostPicture {
 public:
  // Keeps a reference to headless, also inside the size callback handed to the context, so
  // headless must outlive this object.
  explicit HostPicture(const tarnel_egl_test_support::HeadlessGl& headless)
      : headless_(headless), context_([&headless] { return headless.drawable_size(); }) {
    using namespace tarnel::graphics;
    // Each row of four is x, y, u, v for one corner of a quad spanning -1 to 1. The indices 0, 1,
    // 2 and 0, 2, 3 wind both triangles counterclockwise, which keeps them under back-face culling
    // with GL's default front face.
    const float vertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    vertices_ = context_.new_buffer(BufferType::VertexBuffer, BufferUsage::Immutable,
                                    BufferSource::slice(std::span<const float>(vertices)));
    indices_ = context_.new_buffer(BufferType::IndexBuffer, BufferUsage::Immutable,
                                   BufferSource::slice(std::span<const std::uint16_t>(indices)));
    texture_ = context_.new_texture_from_rgba8(2, 2, texels_);
    // Nearest filtering without mipmaps gives whole texel colours, not mixtures of neighbours, so
    // a change of filter state would show in the picture.
    context_.texture_set_filter(texture_, FilterMode::Nearest, MipmapFilter::None);
    ShaderMeta meta;
    meta.images = {"tex"};
    // The image and uniform names here have to match the identifiers in the GLSL below, as the
    // attribute names do further down.
    meta.uniforms.uniforms = {UniformDesc::new_("place", UniformType::Float4)};
    const auto shader = context_.new_shader(GlslSource{R"(#version 330 core
in vec2 in_pos;
in vec2 in_uv;
out vec2 uv;
uniform vec4 place;
void main() { gl_Position = vec4(in_pos * place.zw + place.xy, 0.0, 1.0); uv = in_uv; })",
                                                       R"(#version 330 core
in vec2 uv;
out vec4 frag;
uniform sampler2D tex;
void main() { frag = texture(tex, uv); })"},
                                            meta);
    if (!shader) ADD_FAILURE() << to_string(shader.error());
    PipelineParams params;
    // Weighting by source alpha makes the result depend on what is already in the framebuffer, so
    // a disturbed blend state or clear colour alters the pixels.
    params.color_blend = BlendState{Equation::Add, BlendFactor::of(BlendValue::SourceAlpha),
                                    BlendFactor::one_minus(BlendValue::SourceAlpha)};
    params.cull_face = CullFace::Back;
    const std::vector<BufferLayout> layouts{{}};
    const std::vector<VertexAttribute> attributes{VertexAttribute::new_("in_pos", VertexFormat::Float2),
                                                  VertexAttribute::new_("in_uv", VertexFormat::Float2)};
    pipeline_ = context_.new_pipeline(layouts, attributes, *shader, params);
  }

  // Draws a full frame and reads it back. The input is the same each time, so two results may
  // differ only if GL state or objects changed in between.
  [[nodiscard]] tarnel_egl_test_support::Image draw() {
    using namespace tarnel::graphics;
    context_.texture_update(texture_, texels_);
    context_.begin_default_pass(PassAction::clear_color(0.2f, 0.4f, 0.6f, 1.0f));
    context_.apply_pipeline(pipeline_);
    // Each entry is an x, y offset followed by an x, y scale. The first quad covers -0.75 to 0.75
    // both ways; the second covers x from -0.25 to 0.75 and y from 0 to 0.5, which lies inside the
    // first, so it is blended over it.
    for (const std::array<float, 4>& place : {std::array{0.0f, 0.0f, 0.75f, 0.75f}, std::array{0.25f, 0.25f, 0.5f, 0.25f}}) {
      context_.apply_bindings(Bindings{{vertices_}, indices_, {texture_}});
      context_.apply_uniforms(UniformsSource::table(place));
      context_.draw(0, 6, 1);
    }
    context_.end_render_pass();
    context_.commit_frame();
    return headless_.read_pixels();
  }

 private:
  // The alphas are 255, 128, 64 and 200, so three of the four texels let the background through
  // and exercise blending.
  static constexpr std::array<std::uint8_t, 16> texels_ = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 255, 255, 255, 200};
  const tarnel_egl_test_support::HeadlessGl& headless_;
  tarnel::graphics::gl::GlContext context_;
  tarnel::graphics::BufferId vertices_;
  tarnel::graphics::BufferId indices_;
  tarnel::graphics::TextureId texture_;
  tarnel::graphics::PipelineId pipeline_;
};

// The global GL state the host's renderers rely on, each value with its query name.
Facts global_state() {
  // Builds the list in a fixed order and with a fixed length, so any two results can be compared
  // entry by entry.
  const auto is_enabled = reinterpret_cast<GLboolean (*)(GLenum)>(gl_function("glIsEnabled"));
  const auto get_floats = reinterpret_cast<void (*)(GLenum, GLfloat*)>(gl_function("glGetFloatv"));
  Facts facts;
  for (const GLenum cap : {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_DITHER,
                           GL_RASTERIZER_DISCARD, GL_FRAMEBUFFER_SRGB, GL_POLYGON_OFFSET_FILL, GL_PRIMITIVE_RESTART,
                           GL_PRIMITIVE_RESTART_FIXED_INDEX, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_DEPTH_CLAMP,
                           GL_CLIP_DISTANCE0, GL_PROGRAM_POINT_SIZE, GL_MULTISAMPLE}) {
    facts.emplace_back("enabled " + std::to_string(cap), is_enabled(cap));
  }
  // The number beside each query is how many values it returns: 4 for the colour mask, viewport
  // and scissor box, 1 for the rest. The buffer below holds 4, so a query that returns more would
  // need a larger one.
  const std::pair<GLenum, int> integers[] = {
      {GL_CURRENT_PROGRAM, 1}, {GL_ACTIVE_TEXTURE, 1}, {GL_TEXTURE_BINDING_2D, 1}, {GL_ARRAY_BUFFER_BINDING, 1},
      {GL_ELEMENT_ARRAY_BUFFER_BINDING, 1}, {GL_PIXEL_PACK_BUFFER_BINDING, 1}, {GL_PIXEL_UNPACK_BUFFER_BINDING, 1},
      {GL_RENDERBUFFER_BINDING, 1}, {GL_DRAW_FRAMEBUFFER_BINDING, 1}, {GL_READ_FRAMEBUFFER_BINDING, 1},
      {GL_VERTEX_ARRAY_BINDING, 1}, {GL_DRAW_BUFFER0, 1}, {GL_READ_BUFFER, 1}, {GL_BLEND_SRC_RGB, 1},
      {GL_BLEND_DST_RGB, 1}, {GL_BLEND_SRC_ALPHA, 1}, {GL_BLEND_DST_ALPHA, 1}, {GL_BLEND_EQUATION_RGB, 1},
      {GL_BLEND_EQUATION_ALPHA, 1}, {GL_DEPTH_FUNC, 1}, {GL_DEPTH_WRITEMASK, 1}, {GL_COLOR_WRITEMASK, 4},
      {GL_STENCIL_FUNC, 1}, {GL_STENCIL_REF, 1}, {GL_STENCIL_VALUE_MASK, 1}, {GL_STENCIL_FAIL, 1},
      {GL_STENCIL_WRITEMASK, 1}, {GL_STENCIL_BACK_WRITEMASK, 1}, {GL_STENCIL_CLEAR_VALUE, 1}, {GL_CULL_FACE_MODE, 1},
      {GL_FRONT_FACE, 1}, {GL_VIEWPORT, 4}, {GL_SCISSOR_BOX, 4}, {GL_UNPACK_ALIGNMENT, 1}, {GL_UNPACK_ROW_LENGTH, 1},
      {GL_UNPACK_SKIP_ROWS, 1}, {GL_UNPACK_SKIP_PIXELS, 1}, {GL_PACK_ALIGNMENT, 1}, {GL_PACK_ROW_LENGTH, 1},
  };
  for (const auto& [pname, count] : integers) {
    GLint values[4] = {};
    gl::glGetIntegerv(pname, values);
    for (int i = 0; i < count; ++i) facts.emplace_back("integer " + std::to_string(pname), values[i]);
  }
  // These are read as floats because an integer query would map colours onto the whole integer
  // range and round the offsets.
  const std::pair<GLenum, int> floats[] = {
      {GL_BLEND_COLOR, 4}, {GL_COLOR_CLEAR_VALUE, 4}, {GL_DEPTH_CLEAR_VALUE, 1}, {GL_POLYGON_OFFSET_FACTOR, 1},
      {GL_POLYGON_OFFSET_UNITS, 1},
  };
  for (const auto& [pname, count] : floats) {
    GLfloat values[4] = {};
    get_floats(pname, values);
    // Facts hold integers, so floats are kept in thousandths: a clear colour of 0.2 is stored as
    // 200.
    for (int i = 0; i < count; ++i) facts.emplace_back("float " + std::to_string(pname), std::lround(values[i] * 1000));
  }
  return facts;
}

// Compares the state first and the picture second, because drawing sets state itself and could
// cover up what the guest left behind.
TEST_F(HostileGuest, ChangesNoGlStateTheHostDrawsWith) {
  // The first draw comes before the guest loads, so the back end's cache is already filled and
  // later draws depend on GL still matching it.
  HostPicture host(*headless_);
  const auto expected = host.draw();
  // The quads cover the clear colour.
  EXPECT_NE(expected.pixel(40, 20), expected.pixel(2, 2));
  Facts state = global_state();
  std::optional<std::expected<pontrel::Game, std::string>> game;
  game = load_guest("hostile_gl_state");
  ASSERT_TRUE(*game) << game->error();
  after_every_guest_call(**game, [&](const char* call) {
    EXPECT_EQ(changed(state, global_state()), std::vector<std::string>{}) << "after " << call;
    const auto picture = host.draw();
    EXPECT_EQ(picture.rgba, expected.rgba) << "after " << call;
    // The comparison above fails on raw bytes, so the differing picture is also written as a file
    // named after the call, such as host-after-frame.png.
    if (picture.rgba != expected.rgba) {
      static_cast<void>(tarnel_egl_test_support::write_png(picture, std::string("host-after-") + call + ".png"));
    }
    // The host has just drawn, so the next call is measured against the state that drawing left.
    state = global_state();
  });
}

// A guest that sets hostile GL state and objects and then never returns, in its frame or in its
// init, is stopped after the limit: the host finds its own state, objects and picture as before,
// the guest's objects are released (at shutdown, or as its load fails), and the next guest runs.
TEST_F(HostileGuest, LeavesNothingBehindWhenACallIsStopped) {
  using namespace std::chrono_literals;
  // The two guests hang at different points: the first loads and is stopped in its frame, the
  // second is stopped while loading and never yields a game.
  for (const auto& [guest, call] : {std::pair{"hostile_gl_hangs", "mavik_frame"}, {"hostile_gl_hangs_in_init", "mavik_init"}}) {
    SCOPED_TRACE(guest);
    const PlantedObjects planted(host_framebuffer(), host_vertex_array());
    const auto objects = planted.facts();
    HostPicture host(*headless_);
    const auto picture = host.draw();
    const Facts state = global_state();
    {
      // Starts out as an error so that the variable exists outside the lambda that assigns it.
      std::expected<pontrel::Game, std::string> game = std::unexpected("not loaded");
      std::string log = stderr_of([&] { game = load_guest(guest, pontrel::Viewport::make(64, 64, 1.0f), 200ms); });
      // Whichever way the guest hangs, its error ends up in this one string: from the load if
      // there is no game, otherwise from the frame below.
      std::string failure = game ? "" : game.error();
      if (game) {
        EXPECT_EQ(changed(state, global_state()), std::vector<std::string>{}) << "after init";
        const auto frame = game->frame();
        ASSERT_FALSE(frame);
        failure = frame.error();
      }
      // The limit of 200 ms given at load appears in the message as 0.2 s.
      EXPECT_EQ(failure, "The experience stopped responding and was ended: " + std::string(call) + " ran for more than 0.2 s");
      EXPECT_EQ(changed(state, global_state()), std::vector<std::string>{}) << "after the stopped call";
      EXPECT_EQ(changed(objects, planted.facts()), std::vector<std::string>{});
      EXPECT_EQ(host.draw().rgba, picture.rgba);
      // A failed load has already logged its release line, so only a loaded game adds the output
      // of its shutdown. Either way the combined log must hold exactly one such line.
      if (game) log += stderr_of([&] { game->shutdown(); });
      EXPECT_EQ(lines_after(log, "[pontrel/kessmir] released "), std::vector<std::string>{"10 guest GL objects"});
    }
    EXPECT_EQ(changed(state, global_state()), std::vector<std::string>{}) << "after shutdown";
    EXPECT_EQ(host.draw().rgba, picture.rgba);

    auto next = load_guest("triangle");
    ASSERT_TRUE(next) << next.error();
    const auto frame = next->frame();
    ASSERT_TRUE(frame && frame->rendered) << (frame ? "no texture" : frame.error());
    const auto image = texture_pixels(static_cast<std::uint32_t>(frame->value), 64, 64);
    // In column 32 the triangle covers rows 16 to 48, so row 40 is red whichever end the rows are
    // counted from.
    EXPECT_EQ(image.pixel(32, 40), (tarnel_egl_test_support::Rgba{255, 0, 0, 255})) << "the red triangle";
    next->shutdown();
    EXPECT_EQ(changed(state, global_state()), std::vector<std::string>{}) << "after the next guest";
  }
}

// The guest makes the bad calls in its frame and checks the answers itself; the host side is then
// judged by the captured log and the recorded requests.
TEST_F(HostileGuest, SpansOutsideMemoryAndInvalidTextGetNeutralAnswers) {
  RecordingWindow window;
  auto game = load_guest("hostile");
  ASSERT_TRUE(game) << game.error();
  // The first two expected spans derive from this size: m, 1 starts right at the end and m - 1, 2
  // runs one byte over it. In the third, 4294967280 + 32 would wrap to 16 in 32 bits and look
  // valid, so the end has to be computed in a wider type.
  const std::uint64_t m = game->memory_size_bytes();
  std::expected<pontrel::GuestFrame, std::string> frame;
  const auto log = stderr_of([&] { frame = game->frame(); });
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->value, -1) << log;  // every check inside the guest passed

  // Each bad cursor and clipboard span writes one line with the span; nothing reached the window.
  const std::string spans[] = {std::to_string(m) + ", 1", std::to_string(m - 1) + ", 2", "4294967280, 32", "0, 4294967295"};
  const auto cursor_lines = lines_after(log, "[pontrel/kessmir] ignored out-of-bounds cursor payload (");
  const auto clipboard_lines = lines_after(log, "[pontrel/kessmir] ignored out-of-bounds clipboard payload (");
  // These are assertions because the loop below indexes up to 3 in one list and 6 in the other.
  ASSERT_EQ(cursor_lines.size(), 4u) << log;
  ASSERT_EQ(clipboard_lines.size(), 8u) << log;
  // Clipboard lines come in twos, so span i is found at 2 * i: the third span is at index 4.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cursor_lines[i], spans[i] + ")");
    EXPECT_EQ(clipboard_lines[2 * i], spans[i] + ")");
  }
  // The two messages tell a byte that can never start a sequence, here at index 0, from a sequence
  // that begins at index 2 and is cut off by the end of the text.
  EXPECT_EQ(lines_after(log, "[pontrel/kessmir] ignored invalid UTF-8 cursor payload: "),
            std::vector<std::string>{"invalid utf-8 sequence of 1 bytes from index 0"});
  EXPECT_EQ(lines_after(log, "[pontrel/kessmir] ignored invalid UTF-8 clipboard payload: "),
            std::vector<std::string>{"incomplete utf-8 byte sequence from index 2"});
  EXPECT_TRUE(window.requests().empty());
  // Console texts out of bounds write nothing; invalid UTF-8 is replaced.
  EXPECT_EQ(lines_after(log, "[game log] "), std::vector<std::string>{"a\xef\xbf\xbd" "b"});
  EXPECT_TRUE(lines_after(log, "[game error] ").empty()) << log;
}

}  // namespace
