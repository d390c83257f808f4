// CPU time per frame of the game framework drawing 50,000 batched quads and 2,000 glyphs through
// its frame loop, against a hand-written renderer that builds the same vertices into one buffer,
// uploads it and draws it with one call, in the same run on a headless 1280 x 800 Mesa
// framebuffer. Prints both CPU times and their ratio (target: ours under 4 ms and at most 1.5
// times the hand-written one).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orvale/context.h"
#include "orvale/plovek_gl/shaders.h"
#include "orvale/shapes.h"
#include "orvale/text.h"
#include "orvale/window.h"
#include "support/framework.h"
#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel/native/gl.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using namespace orvale;
namespace gl = tarnel::native::gl;
using plovek_gl::Vertex;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 800;
constexpr int quads = 50000;
constexpr int text_lines = 40;
constexpr int line_length = 50;  // 40 x 50 = 2,000 glyphs
constexpr float font_size = 16;

using namespace tarnel::graphics;

// The window's GL back end, whose draws can be left out: everything else (passes, pipelines,
// bindings, buffer uploads, uniforms) still reaches GL. Without draws the CPU time is the
// framework's own, not the vertex processing that Mesa's software rasteriser does on the calling
// thread.
class MeasuredBackend final : public tarnel::graphics::RenderingBackend {
 public:
  explicit MeasuredBackend(std::unique_ptr<tarnel::graphics::gl::GlContext> gl) : gl_(std::move(gl)) {}
  void reset_cache() override { gl_->reset_cache(); }
  tarnel::graphics::ContextInfo info() override { return gl_->info(); }
  std::expected<ShaderId, ShaderError> new_shader(const ShaderSource& s, const ShaderMeta& m) override {
    return gl_->new_shader(s, m);
  }
  TextureId new_texture(TextureAccess a, const TextureSource& s, const TextureParams& p) override {
    return gl_->new_texture(a, s, p);
  }
  TextureId new_texture_from_raw(RawId raw, const TextureParams& p) override { return gl_->new_texture_from_raw(raw, p); }
  TextureParams texture_params(TextureId t) override { return gl_->texture_params(t); }
  RawId texture_raw_id(TextureId t) override { return gl_->texture_raw_id(t); }
  void texture_set_min_filter(TextureId t, FilterMode f, MipmapFilter m) override { gl_->texture_set_min_filter(t, f, m); }
  void texture_set_mag_filter(TextureId t, FilterMode f) override { gl_->texture_set_mag_filter(t, f); }
  void texture_set_wrap(TextureId t, TextureWrap x, TextureWrap y) override { gl_->texture_set_wrap(t, x, y); }
  void texture_generate_mipmaps(TextureId t) override { gl_->texture_generate_mipmaps(t); }
  void texture_resize(TextureId t, std::uint32_t w, std::uint32_t h, std::optional<Bytes> b) override {
    gl_->texture_resize(t, w, h, b);
  }
  void texture_read_pixels(TextureId t, std::span<std::uint8_t> d) override { gl_->texture_read_pixels(t, d); }
  void texture_update_part(TextureId t, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           Bytes b) override {
    gl_->texture_update_part(t, x, y, w, h, b);
  }
  RenderPassId new_render_pass_mrt(std::span<const TextureId> c, std::optional<std::span<const TextureId>> r,
                                   std::optional<TextureId> d) override {
    return gl_->new_render_pass_mrt(c, r, d);
  }
  std::span<const TextureId> render_pass_color_attachments(RenderPassId p) override {
    return gl_->render_pass_color_attachments(p);
  }
  void delete_render_pass(RenderPassId p) override { gl_->delete_render_pass(p); }
  PipelineId new_pipeline(std::span<const BufferLayout> l, std::span<const VertexAttribute> a, ShaderId s,
                          const PipelineParams& p) override {
    return gl_->new_pipeline(l, a, s, p);
  }
  void apply_pipeline(PipelineId p) override { gl_->apply_pipeline(p); }
  void delete_pipeline(PipelineId p) override { gl_->delete_pipeline(p); }
  BufferId new_buffer(BufferType t, BufferUsage u, const BufferSource& s) override { return gl_->new_buffer(t, u, s); }
  void buffer_update(BufferId b, const BufferSource& s) override { gl_->buffer_update(b, s); }
  std::size_t buffer_size(BufferId b) override { return gl_->buffer_size(b); }
  void delete_buffer(BufferId b) override { gl_->delete_buffer(b); }
  void delete_texture(TextureId t) override { gl_->delete_texture(t); }
  void delete_shader(ShaderId s) override { gl_->delete_shader(s); }
  void apply_viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
    gl_->apply_viewport(x, y, w, h);
  }
  void apply_scissor_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override {
    gl_->apply_scissor_rect(x, y, w, h);
  }
  void apply_bindings_from_slice(std::span<const BufferId> v, BufferId i, std::span<const TextureId> t) override {
    gl_->apply_bindings_from_slice(v, i, t);
  }
  void apply_uniforms_from_bytes(const void* start, std::size_t size) override {
    gl_->apply_uniforms_from_bytes(start, size);
  }
  void clear(std::optional<Color> c, std::optional<float> d, std::optional<std::int32_t> s) override {
    gl_->clear(c, d, s);
  }
  void begin_pass(std::optional<RenderPassId> p, std::optional<Rect> v, std::optional<Rect> s,
                  const PassAction& a) override {
    gl_->begin_pass(p, v, s, a);
  }
  void end_render_pass() override { gl_->end_render_pass(); }
  void commit_frame() override { gl_->commit_frame(); }
  void draw(std::int32_t base, std::int32_t count, std::int32_t instances) override {
    if (drawing) gl_->draw(base, count, instances);
  }

  bool drawing = true;

 private:
  std::unique_ptr<tarnel::graphics::gl::GlContext> gl_;
};

struct Quad {
  float x, y;
  color::Color color;
};

struct Scene {
  std::unique_ptr<tarnel_egl_test_support::HeadlessGl> headless;
  std::unique_ptr<Stage> stage;
  MeasuredBackend* backend = nullptr;
  std::vector<Quad> quads;
  std::vector<std::string> lines;
};

Scene& scene() {
  static Scene* made = [] {
    auto* s = new Scene;
    auto headless = tarnel_egl_test_support::HeadlessGl::create(width, height);
    if (!headless) {
      std::fprintf(stderr, "%s\n", headless.error().c_str());
      std::exit(1);
    }
    s->headless = std::move(*headless);
    orvale_test::set_screen(width, height, 1.0f);
    for (int i = 0; i < quads; ++i) {
      s->quads.push_back({float((i * 37) % (width - 8)), float((i * 53) % (height - 8)),
                          color::from_rgba(std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(i * 7), 255)});
    }
    const std::string alphabet = "The quick brown fox jumps over the lazy dog 0123456789";
    for (int i = 0; i < text_lines; ++i) s->lines.push_back(alphabet.substr(0, line_length));
    auto backend = std::make_unique<MeasuredBackend>(
        std::make_unique<tarnel::graphics::gl::GlContext>([s] { return s->headless->drawable_size(); }));
    s->backend = backend.get();
    s->stage = orvale_test::start(std::move(backend), orvale_test::each_frame([s] {
      window::clear_background(color::from_rgba(54, 43, 85, 255));
      for (const Quad& q : s->quads) shapes::draw_rectangle(q.x, q.y, 8, 8, q.color);
      for (int i = 0; i < text_lines; ++i) (void)text::draw_text(s->lines[i], 10, 20 + 18.0f * i, font_size, color::WHITE);
      return false;
    }));
    return s;
  }();
  return *made;
}

void BM_FrameworkFrame(benchmark::State& state) {
  Scene& s = scene();
  s.backend->drawing = state.range(0) != 0;
  for (auto _ : state) {
    s.stage->update();
    s.stage->draw();
    gl::glFinish();
  }
  state.counters["quads"] = quads;
  state.counters["glyphs"] = text_lines * line_length;
}

// The same vertices written by hand into one buffer: the glyph rectangles taken from the
// framework's atlas, so both draw the same picture.
struct HandWritten {
  GLuint program = 0, vao = 0, vertex_buffer = 0, index_buffer = 0;
  GLint projection = -1, model = -1, texture = -1;
  GLuint white = 0, atlas = 0;
  struct Glyph {
    float x, y, w, h;       // relative to the pen, pixels
    float u0, v0, u1, v1;   // in the atlas
  };
  std::vector<Glyph> glyphs;  // in the order of the text
  std::vector<Vertex> vertices;
};

GLuint compile(GLenum type, std::string_view text) {
  const GLuint shader = gl::glCreateShader(type);
  const GLchar* source = text.data();
  const GLint length = GLint(text.size());
  gl::glShaderSource(shader, 1, &source, &length);
  gl::glCompileShader(shader);
  return shader;
}

HandWritten& hand_written() {
  static HandWritten* made = [] {
    Scene& s = scene();
    auto* h = new HandWritten;
    h->program = gl::glCreateProgram();
    gl::glAttachShader(h->program, compile(GL_VERTEX_SHADER, plovek_gl::shaders::main_vertex));
    gl::glAttachShader(h->program, compile(GL_FRAGMENT_SHADER, plovek_gl::shaders::main_fragment));
    gl::glLinkProgram(h->program);
    h->projection = gl::glGetUniformLocation(h->program, "Projection");
    h->model = gl::glGetUniformLocation(h->program, "Model");
    h->texture = gl::glGetUniformLocation(h->program, "Texture");
    gl::glGenVertexArrays(1, &h->vao);
    gl::glGenBuffers(1, &h->vertex_buffer);
    gl::glGenBuffers(1, &h->index_buffer);

    const text::Font& font = get_context().fonts_storage.default_font();
    auto& atlas = font.atlas()->atlas;
    const auto size = static_cast<std::uint16_t>(font_size);
    const auto atlas_w = float(atlas.pixels().width);
    const auto atlas_h = float(atlas.pixels().height);
    for (const char c : s.lines[0]) {
      const auto info = font.character(static_cast<char32_t>(c), size);
      const math::Rect r = *atlas.get(info.sprite_key);
      h->glyphs.push_back({float(info.offset_x), -r.h - float(info.offset_y), r.w, r.h, r.x / atlas_w, r.y / atlas_h,
                           (r.x + r.w) / atlas_w, (r.y + r.h) / atlas_h});
    }
    h->atlas = get_context().backend->texture_raw_id(atlas.texture()).gl_name();
    h->white = get_context().backend->texture_raw_id(get_context().gl.white_texture()).gl_name();

    // Indices of every quad, 32-bit, uploaded once.
    const std::size_t total = quads + std::size_t{text_lines} * line_length;
    std::vector<std::uint32_t> indices;
    indices.reserve(total * 6);
    for (std::uint32_t q = 0; q < total; ++q) {
      for (const std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(4 * q + i);
    }
    gl::glBindVertexArray(h->vao);
    gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, h->index_buffer);
    gl::glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
    gl::glBindVertexArray(0);
    h->vertices.reserve(total * 4);
    return h;
  }();
  return *made;
}

void BM_HandWrittenSingleBuffer(benchmark::State& state) {
  Scene& s = scene();
  const bool drawing = state.range(0) != 0;
  HandWritten& h = hand_written();
  get_context().backend->reset_cache();
  const math::Mat4 projection = math::orthographic_rh_gl(0, width, height, 0, -1, 1);
  const math::Mat4 model = math::identity();
  const float advance = get_context().fonts_storage.default_font().character(U'a', 16).advance;
  for (auto _ : state) {
    // Build the frame's vertices.
    h.vertices.clear();
    for (const Quad& q : s.quads) {
      const auto c = color::to_bytes(q.color);
      h.vertices.push_back(Vertex::with_bytes(q.x, q.y, 0, 0, 0, c));
      h.vertices.push_back(Vertex::with_bytes(q.x + 8, q.y, 0, 1, 0, c));
      h.vertices.push_back(Vertex::with_bytes(q.x + 8, q.y + 8, 0, 1, 1, c));
      h.vertices.push_back(Vertex::with_bytes(q.x, q.y + 8, 0, 0, 1, c));
    }
    const std::size_t glyph_start = h.vertices.size() / 4;
    constexpr std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    for (int line = 0; line < text_lines; ++line) {
      float pen = 10;
      const float baseline = 20 + 18.0f * line;
      for (const HandWritten::Glyph& g : h.glyphs) {
        const float x = pen + g.x;
        const float y = baseline + g.y;
        h.vertices.push_back(Vertex::with_bytes(x, y, 0, g.u0, g.v0, white));
        h.vertices.push_back(Vertex::with_bytes(x + g.w, y, 0, g.u1, g.v0, white));
        h.vertices.push_back(Vertex::with_bytes(x + g.w, y + g.h, 0, g.u1, g.v1, white));
        h.vertices.push_back(Vertex::with_bytes(x, y + g.h, 0, g.u0, g.v1, white));
        pen += advance;
      }
    }
    // One upload, two draws (white quads, then glyphs from the atlas).
    gl::glBindFramebuffer(GL_FRAMEBUFFER, s.headless->framebuffer());
    gl::glViewport(0, 0, width, height);
    gl::glScissor(0, 0, width, height);
    gl::glClearColor(54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1.0f);
    gl::glClear(GL_COLOR_BUFFER_BIT);
    gl::glUseProgram(h.program);
    gl::glEnable(GL_BLEND);
    gl::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::glUniformMatrix4fv(h.projection, 1, GL_FALSE, projection.data());
    gl::glUniformMatrix4fv(h.model, 1, GL_FALSE, model.data());
    gl::glUniform1i(h.texture, 0);
    gl::glBindVertexArray(h.vao);
    gl::glBindBuffer(GL_ARRAY_BUFFER, h.vertex_buffer);
    gl::glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(h.vertices.size() * sizeof(Vertex)), h.vertices.data(),
                     GL_STREAM_DRAW);
    gl::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl::glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    gl::glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(20));
    for (GLuint a = 0; a < 3; ++a) gl::glEnableVertexAttribArray(a);
    gl::glActiveTexture(GL_TEXTURE0);
    if (drawing) {
      gl::glBindTexture(GL_TEXTURE_2D, h.white);
      gl::glDrawElements(GL_TRIANGLES, GLsizei(glyph_start * 6), GL_UNSIGNED_INT, nullptr);
      gl::glBindTexture(GL_TEXTURE_2D, h.atlas);
      gl::glDrawElements(GL_TRIANGLES, GLsizei(text_lines * line_length * 6), GL_UNSIGNED_INT,
                         reinterpret_cast<const void*>(glyph_start * 6 * 4));
    }
    gl::glFinish();
  }
  gl::glBindVertexArray(0);
  gl::glBindTexture(GL_TEXTURE_2D, 0);
  get_context().backend->reset_cache();
}

// Argument 0: the GPU's share (Mesa's vertex processing) left out; 1: drawn as well. The median of
// three runs counts, so that one disturbed run on a shared machine does not decide.
void runs(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);
  benchmark->ReportAggregatesOnly(true);
}
BENCHMARK(BM_FrameworkFrame)->Apply(runs);
BENCHMARK(BM_HandWrittenSingleBuffer)->Apply(runs);

// Keeps the median CPU time per iteration of every benchmark, by its name without the suffix.
class CpuTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> cpu_seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && run.iterations > 0) {
        cpu_seconds[run.run_name.str()] = run.GetAdjustedCPUTime() / 1e3;  // reported in milliseconds
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CpuTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ours = reporter.cpu_seconds.find("BM_FrameworkFrame/drawn:0/min_time:1.000/repeats:3");
  const auto reference = reporter.cpu_seconds.find("BM_HandWrittenSingleBuffer/drawn:0/min_time:1.000/repeats:3");
  for (const auto& [name, seconds] : reporter.cpu_seconds) std::printf("%s: %.3f ms\n", name.c_str(), seconds * 1e3);
  if (ours == reporter.cpu_seconds.end() || reference == reporter.cpu_seconds.end()) return 0;
  const double ratio = ours->second / reference->second;
  const bool met = ours->second < 0.004 && ratio <= 1.5;
  std::printf("%d quads + %d glyphs: framework %.3f ms CPU per frame (target < 4), hand-written %.3f ms, ratio %.3f "
              "(target <= 1.5) %s\n",
              quads, text_lines * line_length, ours->second * 1e3, reference->second * 1e3, ratio,
              met ? "met" : "MISSED");
  return met ? 0 : 1;
}
