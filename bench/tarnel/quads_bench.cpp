// Frames per second of a clear plus 10,000 textured quads (one draw each, with its own uniforms),
// drawn through the rendering interface and as the same draws in raw GL calls, in the same run
// on a headless 1280 x 800 Mesa framebuffer. Prints the ratio of the two frame rates.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "../support/figure_text.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using namespace tarnel::graphics;
namespace gl = tarnel::native::gl;

// The pixel size is shared by the headless target, the raw path's viewport and the conversion of
// quad positions to clip space, so both paths fill the same area.
constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 800;
constexpr int quads = 10000;

// `place.xy` is the quad's centre and `place.zw` its half size, both in clip space: a corner at
// (1, 1) lands at xy + zw.
constexpr const char* vertex_source = R"(#version 330 core
in vec2 in_pos;
in vec2 in_uv;
out vec2 uv;
uniform vec4 place;
void main() { gl_Position = vec4(in_pos * place.zw + place.xy, 0.0, 1.0); uv = in_uv; })";

constexpr const char* fragment_source = R"(#version 330 core
in vec2 uv;
out vec4 frag;
uniform sampler2D tex;
void main() { frag = texture(tex, uv); })";

struct Scene {
  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> headless;
  std::unique_ptr<tarnel::graphics::gl::GlContext> context;
  PipelineId pipeline;
  ShaderId shader;
  BufferId vertices, indices;
  // Holds a placeholder id until scene() stores the real texture.
  TextureId texture = TextureId::managed(0);
  std::vector<std::array<float, 4>> places;  // one per quad: 16 x 16 pixels scattered over the target
};

// Builds the shared scene on the first call and never frees it, so the pointer captured by the
// size callback stays valid until the process ends. Both benchmarks draw from the same GL objects,
// and the set-up stays out of their timed loops.
Scene& scene() {
  static Scene* made = [] {
    auto* s = new Scene;
    auto headless = tarnel_egl_test_support::HeadlessGl::create(width, height);
    if (!headless) {
      std::fprintf(stderr, "%s\n", headless.error().c_str());
      std::exit(1);
    }
    s->headless = std::move(*headless);
    s->context = std::make_unique<tarnel::graphics::gl::GlContext>([s] { return s->headless->drawable_size(); });
    // The image and uniform names must match those in the shader sources. Float4 matches the four
    // floats of one entry in `places`.
    ShaderMeta meta;
    meta.images = {"tex"};
    meta.uniforms.uniforms = {UniformDesc::new_("place", UniformType::Float4)};
    s->shader = *s->context->new_shader(GlslSource{vertex_source, fragment_source}, meta);
    const std::vector<BufferLayout> layouts{{}};
    const std::vector<VertexAttribute> attributes{VertexAttribute::new_("in_pos", VertexFormat::Float2),
                                                  VertexAttribute::new_("in_uv", VertexFormat::Float2)};
    PipelineParams params;
    // Ordinary source-alpha blending; the raw path sets the same factors with glBlendFunc, so the
    // two must change together.
    params.color_blend = BlendState{Equation::Add, BlendFactor::of(BlendValue::SourceAlpha),
                                    BlendFactor::one_minus(BlendValue::SourceAlpha)};
    s->pipeline = s->context->new_pipeline(layouts, attributes, s->shader, params);
    // Each corner is x, y, u, v, 16 bytes in all. The index list makes two triangles that share
    // the diagonal from corner 0 to corner 2.
    const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    s->vertices = s->context->new_buffer(BufferType::VertexBuffer, BufferUsage::Immutable,
                                         BufferSource::slice(std::span<const float>(quad)));
    s->indices = s->context->new_buffer(BufferType::IndexBuffer, BufferUsage::Immutable,
                                        BufferSource::slice(std::span<const std::uint16_t>(indices)));
    std::vector<std::uint8_t> pixels(16 * 16 * 4);
    // The bytes wrap modulo 256 (i = 37 gives 259, stored as 3), so alpha varies from texel to
    // texel and blending has real work to do.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7);
    s->texture = s->context->new_texture_from_rgba8(16, 16, pixels);
    for (int i = 0; i < quads; ++i) {
      // The remainder scatters the centres without randomness, so each run draws the same picture.
      // For i = 40, 1480 % 1264 = 216, and 216 / 1280 * 2 - 1 = -0.6625. The half width of 8
      // pixels becomes 0.0125, since clip space spans 2 units.
      const float x = float((i * 37) % (width - 16)) / width * 2 - 1;
      const float y = float((i * 53) % (height - 16)) / height * 2 - 1;
      s->places.push_back({x, y, 8.0f / width * 2, 8.0f / height * 2});
    }
    return s;
  }();
  return *made;
}

// Both stay 0 until their benchmark has run. The library may call a benchmark several times while
// it settles the iteration count; each call overwrites the figure, so the last one is what main()
// prints.
double interface_frame_seconds = 0;
double raw_frame_seconds = 0;

// Records the mean frame time of a finished run and shows its frame rate.
void finish_frame(benchmark::State& state, std::chrono::steady_clock::time_point start, double& frame_seconds) {
  // Must be called after the loop, when the iteration count is complete: 2.5 s over 100 iterations
  // gives 0.025 s a frame, or 40 fps.
  frame_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / double(state.iterations());
  state.counters["fps"] = 1.0 / frame_seconds;
}

void BM_QuadsThroughInterface(benchmark::State& state) {
  Scene& s = scene();
  RenderingBackend& backend = *s.context;
  const Bindings bindings{{s.vertices}, s.indices, {s.texture}};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    backend.begin_default_pass(PassAction::clear_color(54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1.0f));
    backend.apply_pipeline(s.pipeline);
    for (const auto& place : s.places) {
      // The bindings are the same for each quad but are applied again before each draw, so the
      // interface's cost per draw is part of the figure. The raw loop binds once a frame.
      backend.apply_bindings(bindings);
      backend.apply_uniforms(UniformsSource::table(place));
      backend.draw(0, 6, 1);
    }
    backend.end_render_pass();
    backend.commit_frame();
    // Waits for the drawing to end, so that an iteration covers the whole frame and not just the
    // submission of its commands.
    gl::glFinish();
  }
  finish_frame(state, start, interface_frame_seconds);
}

void BM_QuadsRawGl(benchmark::State& state) {
  Scene& s = scene();
  s.context->reset_cache();
  // The names and locations a hand-written GL renderer would hold.
  const GLuint program = [&] {
    GLint current = 0;
    // Applying the pipeline makes its program current, and the query then yields the GL name. Both
    // paths therefore run the same linked program.
    s.context->apply_pipeline(s.pipeline);
    gl::glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    return GLuint(current);
  }();
  // GL ignores uniform calls on location -1, so a name that no longer matches the shader would
  // show up as a wrong picture, not as an error.
  const GLint place_location = gl::glGetUniformLocation(program, "place");
  const GLint texture_location = gl::glGetUniformLocation(program, "tex");
  const GLuint texture = s.context->texture_raw_id(s.texture).gl_name();
  GLuint vertex_buffer = 0;
  GLuint index_buffer = 0;
  {
    // Bind once through the interface to learn the buffer names.
    s.context->apply_bindings(Bindings{{s.vertices}, s.indices, {s.texture}});
    GLint value = 0;
    gl::glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    vertex_buffer = GLuint(value);
    gl::glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
    index_buffer = GLuint(value);
    s.context->commit_frame();
    // The raw calls below change GL bindings behind the interface's back, so its cache is reset
    // before they start.
    s.context->reset_cache();
  }
  const GLuint framebuffer = s.headless->framebuffer();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    gl::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl::glViewport(0, 0, width, height);
    // The scissor test stays enabled from the previous frame and glClear obeys it, so the
    // rectangle has to cover the whole target before the clear.
    gl::glScissor(0, 0, width, height);
    gl::glClearColor(54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1.0f);
    gl::glClear(GL_COLOR_BUFFER_BIT);
    gl::glUseProgram(program);
    gl::glEnable(GL_SCISSOR_TEST);
    gl::glDisable(GL_DEPTH_TEST);
    gl::glEnable(GL_BLEND);
    gl::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::glActiveTexture(GL_TEXTURE0);
    gl::glBindTexture(GL_TEXTURE_2D, texture);
    // glUniform1i acts on the current program, so it has to come after glUseProgram.
    gl::glUniform1i(texture_location, 0);
    gl::glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
    // The pointer call records the buffer bound to GL_ARRAY_BUFFER at that moment, so the bind
    // comes first. Locations 0 and 1 follow the order of the attributes in scene(); the stride is
    // 16 bytes and uv starts at byte 8.
    gl::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    gl::glEnableVertexAttribArray(0);
    gl::glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    gl::glEnableVertexAttribArray(1);
    for (const auto& place : s.places) {
      // Only this uniform changes between draws. The null pointer in the draw is offset 0 into the
      // bound index buffer.
      gl::glUniform4fv(place_location, 1, place.data());
      gl::glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    gl::glFinish();
  }
  finish_frame(state, start, raw_frame_seconds);
  // Undoes blending, the attribute arrays and the bindings, so that they do not leak into whatever
  // draws next.
  gl::glDisable(GL_BLEND);
  gl::glDisableVertexAttribArray(0);
  gl::glDisableVertexAttribArray(1);
  gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  gl::glBindTexture(GL_TEXTURE_2D, 0);
}

// Wall time decides how long a run lasts, because this thread's CPU time would leave out work done
// elsewhere while glFinish waits.
BENCHMARK(BM_QuadsRawGl)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_QuadsThroughInterface)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark left out by a command-line filter leaves its time at 0, and then no ratio is
  // printed.
  if (interface_frame_seconds > 0 && raw_frame_seconds > 0) {
    // Raw time over interface time equals interface fps over raw fps: 20 ms against 25 ms gives
    // 0.8, short of the 0.9 target. The exit code is 0 either way.
    const auto text = kestrin_bench::figure_against(raw_frame_seconds / interface_frame_seconds, 0.9, 3);
    std::printf("clear + %d textured quads: interface %.1f fps, raw GL %.1f fps, ratio %s (target >= %s)\n", quads,
                1 / interface_frame_seconds, 1 / raw_frame_seconds, text.figure.c_str(), text.limit.c_str());
  }
  return 0;
}
