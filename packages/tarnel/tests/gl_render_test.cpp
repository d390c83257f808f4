// The OpenGL back end drawing real pixels on a headless Mesa context, compared byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "tarnel/graphics/gl/gl_context.h"
#include "tarnel_egl_test_support/headless_gl.h"

namespace {

using namespace tarnel::graphics;
using tarnel::graphics::gl::GlContext;
using tarnel_egl_test_support::HeadlessGl;
using tarnel_egl_test_support::Image;
using tarnel_egl_test_support::Rgba;

// With w fixed at 1, clip coordinates map straight to pixels. The scale applies before the offset
// and the shift: place {0.5, 0, 0.5, 1} turns x -1 into 0 and x 1 into 1. The input names must
// match the attribute names that pipeline() declares.
constexpr std::string_view quad_vertex = R"(#version 330 core
in vec2 in_pos;
in vec2 in_uv;
in vec2 in_shift;
out vec2 uv;
uniform vec4 place; // offset x, y and scale x, y in clip space
void main() {
  gl_Position = vec4(in_pos * place.zw + place.xy + in_shift, 0.0, 1.0);
  uv = in_uv;
})";

// The product makes either factor readable alone: a white texture yields the tint, and the default
// tint of ones yields the texel.
constexpr std::string_view quad_fragment = R"(#version 330 core
in vec2 uv;
out vec4 frag;
uniform sampler2D tex;
uniform vec4 tint;
void main() { frag = texture(tex, uv) * tint; })";

// Writes the texture's alpha into red, to see which channel a shader reads as alpha.
constexpr std::string_view alpha_fragment = R"(#version 330 core
in vec2 uv;
out vec4 frag;
uniform sampler2D tex;
uniform vec4 tint;
void main() { frag = vec4(texture(tex, uv).a, 0.0, 0.0, 1.0) * tint; })";

// The second target gets the inverted tint. Alpha works out as 1 - a + 1, so an opaque tint stays
// opaque there as well.
constexpr std::string_view two_targets_fragment = R"(#version 330 core
in vec2 uv;
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
uniform sampler2D tex;
uniform vec4 tint;
void main() { first = tint; second = vec4(1.0) - tint + vec4(0.0, 0.0, 0.0, 1.0); })";

// The fields stand in the same order and size as the uniform descriptions in pipeline(), place
// first and then tint; change both together. The defaults cover the whole target and leave colours
// as they are.
struct Uniforms {
  std::array<float, 4> place{0.0f, 0.0f, 1.0f, 1.0f};
  std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
};

// The casts keep only the low eight bits, so 256 would become 0; callers stay within 0 to 255.
Rgba rgba(int r, int g, int b, int a = 255) {
  return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
}

// Every pixel of the rectangle (x0, y0)-(x1, y1), rows from the top, has the colour.
void expect_area(const Image& image, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                 Rgba color) {
  // x1 and y1 are exclusive, so neighbouring areas can share an edge value. ASSERT_EQ returns from
  // this helper at the first wrong pixel, which gives one message per area, while the calling test
  // goes on to its next check.
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      ASSERT_EQ(image.pixel(x, y), color) << "pixel (" << x << ", " << y << ")";
    }
  }
}

// Fixture that gives each test its own GL context and quad. A test begins a pass, applies a
// pipeline, calls draw_quad(), ends the pass and then compares the result of frame().
class GlRender : public testing::Test {
 protected:
  // One pixel is 2 / 8 = 0.25 wide in clip space, so the halves and quarters used by the tests end
  // exactly on pixel borders and no edge pixel is in doubt.
  static constexpr std::uint32_t size = 8;

  void SetUp() override {
    auto headless = HeadlessGl::create(size, size);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // context.
    ASSERT_TRUE(headless.has_value()) << headless.error();
    gl_ = std::move(*headless);
    // HeadlessGl::create has already made its context current and loaded the GL functions, which
    // the buffer calls below depend on. The lambda reads gl_ through this at call time, so gl_ has
    // to stay alive as long as the context may ask for the size.
    context = std::make_unique<GlContext>([this] { return gl_->drawable_size(); });

    // A quad over the whole target; uv (0, 0) at the bottom left, where GL puts a texture's first row.
    const float vertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    // Two triangles share the diagonal from bottom left (0) to top right (2), and both run
    // counterclockwise.
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    // Two zero pairs, one for each of up to two instances.
    const float shifts[] = {0, 0, 0, 0};
    quad_vertices = context->new_buffer(BufferType::VertexBuffer, BufferUsage::Immutable,
                                        BufferSource::slice(std::span<const float>(vertices)));
    quad_indices = context->new_buffer(BufferType::IndexBuffer, BufferUsage::Immutable,
                                       BufferSource::slice(std::span<const std::uint16_t>(indices)));
    no_shift = context->new_buffer(BufferType::VertexBuffer, BufferUsage::Immutable,
                                   BufferSource::slice(std::span<const float>(shifts)));
  }

  // Builds a new shader and pipeline at each call. The vertex shader is fixed; a test varies the
  // fragment shader, the pipeline state or the way in_shift advances.
  PipelineId pipeline(std::string_view fragment = quad_fragment, PipelineParams params = {},
                      VertexStep shift_step = VertexStep::PerInstance) {
    ShaderMeta meta;
    meta.images = {"tex"};
    meta.uniforms.uniforms = {UniformDesc::new_("place", UniformType::Float4),
                              UniformDesc::new_("tint", UniformType::Float4)};
    auto shader = context->new_shader(GlslSource{quad_vertex, fragment}, meta);
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // shader that compiled.
    EXPECT_TRUE(shader.has_value()) << to_string(shader.error());
    // Buffer 0 holds position and uv interleaved, buffer 1 the shifts. Bindings in draw_quad()
    // list the vertex buffers in this same order. Per instance with a rate of 1, in_shift moves on
    // by one pair for each instance.
    const std::vector<BufferLayout> layouts{{}, {0, shift_step, 1}};
    const std::vector<VertexAttribute> attributes{VertexAttribute::new_("in_pos", VertexFormat::Float2),
                                                  VertexAttribute::new_("in_uv", VertexFormat::Float2),
                                                  VertexAttribute::with_buffer("in_shift", VertexFormat::Float2, 1)};
    return context->new_pipeline(layouts, attributes, *shader, params);
  }

  // Needs an open pass and an applied pipeline. Without a shift buffer the zero shifts are bound,
  // because the pipeline reads in_shift in either case. A larger instance count needs a buffer
  // with one pair per instance.
  void draw_quad(TextureId texture, const Uniforms& uniforms = {}, std::optional<BufferId> shift = std::nullopt,
                 std::int32_t instances = 1) {
    context->apply_bindings(Bindings{{quad_vertices, shift.value_or(no_shift)}, quad_indices, {texture}});
    context->apply_uniforms(UniformsSource::table(uniforms));
    // Six indices from the first one on, which is both triangles.
    context->draw(0, 6, instances);
  }

  // Pixels go in row by row, and the first two end up at the bottom of the frame when the full
  // quad is drawn.
  TextureId texture_2x2(const std::array<Rgba, 4>& pixels) {
    std::vector<std::uint8_t> bytes;
    for (const Rgba& p : pixels) bytes.insert(bytes.end(), p.begin(), p.end());
    const TextureId id = context->new_texture_from_rgba8(2, 2, bytes);
    // Nearest filtering keeps each quadrant one flat colour. Pixel column 3 samples u = 3.5 / 8 =
    // 0.4375, which is texel 0; linear filtering would mix in 37.5 % of texel 1 there.
    context->texture_set_filter(id, FilterMode::Nearest, MipmapFilter::None);
    return id;
  }

  // Call this after end_render_pass(). The image comes back with its top row first, the opposite
  // of GL's own order.
  Image frame() {
    context->commit_frame();
    return gl_->read_pixels();
  }

  // Declared before context so that it is destroyed after it: the GL context is then still there
  // while GlContext is torn down.
  std::unique_ptr<HeadlessGl> gl_;
  std::unique_ptr<GlContext> context;
  BufferId quad_vertices, quad_indices, no_shift;
};

TEST_F(GlRender, ClearsTheWindowToTheBrowserBackground) {
  // Channels written as n / 255 convert back to exactly n in an 8-bit target, so the comparison
  // needs no tolerance.
  context->begin_default_pass(PassAction::clear_color(54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1.0f));
  context->end_render_pass();
  expect_area(frame(), 0, 0, size, size, rgba(54, 43, 85));
}

TEST_F(GlRender, TexturedQuadShowsEachTexelInItsQuadrant) {
  // The texture's first row lands at the bottom of the target.
  const TextureId texture = texture_2x2({rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255), rgba(255, 255, 255)});
  context->begin_default_pass(PassAction::clear_color(0, 0, 0, 1));
  context->apply_pipeline(pipeline());
  draw_quad(texture);
  context->end_render_pass();
  const Image image = frame();
  // Image rows count from the top, so rows 4 to 7 are clip y -1 to 0, where v runs from 0 to 0.5
  // and picks the first texture row: red, then green.
  expect_area(image, 0, 4, 4, 8, rgba(255, 0, 0));
  expect_area(image, 4, 4, 8, 8, rgba(0, 255, 0));
  expect_area(image, 0, 0, 4, 4, rgba(0, 0, 255));
  expect_area(image, 4, 0, 8, 4, rgba(255, 255, 255));
}

TEST_F(GlRender, UniformsPlaceAndTintTheQuad) {
  const TextureId white = texture_2x2({rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255)});
  context->begin_default_pass(PassAction::clear_color(0, 0, 0, 1));
  context->apply_pipeline(pipeline());
  // The right half of the target (clip x 0..1), tinted to rgb(0, 128, 255).
  draw_quad(white, Uniforms{{0.5f, 0.0f, 0.5f, 1.0f}, {0.0f, 128 / 255.0f, 1.0f, 1.0f}});
  context->end_render_pass();
  const Image image = frame();
  // Clip x 0 lies at column (0 + 1) / 2 * 8 = 4, so columns 0 to 3 keep the black clear colour.
  expect_area(image, 0, 0, 4, 8, rgba(0, 0, 0));
  expect_area(image, 4, 0, 8, 8, rgba(0, 128, 255));
}

TEST_F(GlRender, ScissorIsMeasuredFromTheTopEdge) {
  context->begin_default_pass(PassAction::clear_color(0, 0, 0, 1));
  context->apply_pipeline(pipeline());  // turns the scissor test on
  context->end_render_pass();
  // The clear itself is limited by the scissor, so no draw is needed. With no pass given it hits
  // the same window target that the first pass made black.
  context->begin_pass(std::nullopt, std::nullopt, Rect{2, 0, 4, 2}, PassAction::clear_color(1, 1, 0, 1));
  context->end_render_pass();
  const Image image = frame();
  // The rectangle is x, y, width, height: columns 2 to 5 and rows 0 to 1. GL counts from the
  // bottom, so its y has to become 8 - 0 - 2 = 6; unflipped, the yellow would show up in rows 6
  // and 7 and break the next check.
  expect_area(image, 2, 0, 6, 2, rgba(255, 255, 0));
  expect_area(image, 0, 2, 8, 8, rgba(0, 0, 0));
  expect_area(image, 0, 0, 2, 2, rgba(0, 0, 0));
}

TEST_F(GlRender, BlendsOverTheBackground) {
  PipelineParams params;
  // Result = source * a + target * (1 - a). With a = 51 / 255 = 0.2, red gives 255 * 0.2 = 51 and
  // blue 255 * 0.8 = 204.
  params.color_blend = BlendState{Equation::Add, BlendFactor::of(BlendValue::SourceAlpha),
                                  BlendFactor::one_minus(BlendValue::SourceAlpha)};
  const TextureId texture = texture_2x2({rgba(255, 0, 0, 51), rgba(255, 0, 0, 51), rgba(255, 0, 0, 51), rgba(255, 0, 0, 51)});
  context->begin_default_pass(PassAction::clear_color(0, 0, 1, 1));
  context->apply_pipeline(pipeline(quad_fragment, params));
  draw_quad(texture);
  context->end_render_pass();
  // 20 % red over blue.
  expect_area(frame(), 0, 0, size, size, rgba(51, 0, 204, 51 * 51 / 255 + 204 * 255 / 255));
}

TEST_F(GlRender, InstancesReadTheirOwnShift) {
  const TextureId white = texture_2x2({rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255)});
  // One x, y pair per instance: the first moves left by 0.5, the second right by 0.5.
  const float shifts[] = {-0.5f, 0.0f, 0.5f, 0.0f};
  const BufferId shift = context->new_buffer(BufferType::VertexBuffer, BufferUsage::Immutable,
                                             BufferSource::slice(std::span<const float>(shifts)));
  context->begin_default_pass(PassAction::clear_color(0, 0, 0, 1));
  context->apply_pipeline(pipeline());
  // Two quads a quarter of the width wide, centred on clip x -0.5 and 0.5.
  draw_quad(white, Uniforms{{0.0f, 0.0f, 0.25f, 1.0f}, {1, 1, 1, 1}}, shift, 2);
  context->end_render_pass();
  const Image image = frame();
  // Scale 0.25 makes each quad reach 0.25 to both sides of its centre. The first spans clip -0.75
  // to -0.25, columns 1 and 2; the second 0.25 to 0.75, columns 5 and 6. If both instances read
  // the same shift, one of the white blocks would be missing.
  expect_area(image, 0, 0, 1, 8, rgba(0, 0, 0));
  expect_area(image, 1, 0, 3, 8, rgba(255, 255, 255));
  expect_area(image, 3, 0, 5, 8, rgba(0, 0, 0));
  expect_area(image, 5, 0, 7, 8, rgba(255, 255, 255));
  expect_area(image, 7, 0, 8, 8, rgba(0, 0, 0));
}

TEST_F(GlRender, Alpha8TexturesAreReadAsAlpha) {
  // Each row is only two bytes. Under GL's default unpack alignment of 4 the second row would be
  // read from byte 4, past the end of the array, so the upload depends on a smaller alignment.
  const std::uint8_t alpha[4] = {10, 20, 30, 40};
  TextureParams params;
  params.width = 2;
  params.height = 2;
  params.format = TextureFormat::Alpha8;
  params.min_filter = params.mag_filter = FilterMode::Nearest;
  const TextureId texture = context->new_texture(TextureAccess::Static, TextureSource::bytes(alpha), params);
  context->begin_default_pass(PassAction::clear_color(0, 0, 0, 1));
  context->apply_pipeline(pipeline(alpha_fragment));
  draw_quad(texture);
  context->end_render_pass();
  const Image image = frame();
  // The first value appears at the bottom left and the last at the top right, which checks both
  // the channel and the order of the rows.
  expect_area(image, 0, 4, 4, 8, rgba(10, 0, 0));
  expect_area(image, 4, 0, 8, 4, rgba(40, 0, 0));
}

TEST_F(GlRender, OffscreenPassAndTextureReadBack) {
  TextureParams params;
  // The size differs from the 8 x 8 window on purpose of the check: with a viewport still 8 wide,
  // the left half of clip space would fill all four columns with green.
  params.width = 4;
  params.height = 2;
  const TextureId target = context->new_render_texture(params);
  const RenderPassId pass = context->new_render_pass(target, std::nullopt);
  const TextureId white = texture_2x2({rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255)});
  context->begin_pass(pass, std::nullopt, std::nullopt, PassAction::clear_color(0, 0, 0, 1));
  context->apply_pipeline(pipeline());
  draw_quad(white, Uniforms{{-0.5f, 0.0f, 0.5f, 1.0f}, {0, 1, 0, 1}});  // the left half, green
  context->end_render_pass();
  context->commit_frame();

  // Four columns by two rows at four bytes per pixel, as the default format is Rgba8.
  std::vector<std::uint8_t> pixels(4 * 2 * 4);
  context->texture_read_pixels(target, pixels);
  const Image image{4, 2, pixels};  // both rows are alike, so row order does not matter
  expect_area(image, 0, 0, 2, 2, rgba(0, 255, 0));
  expect_area(image, 2, 0, 4, 2, rgba(0, 0, 0));
}

TEST_F(GlRender, ReadBackOfOddRowsWritesOnlyTheImage) {
  // 3 x 3 RGB rows are 9 bytes; with GL's default pack alignment they would be padded to 12.
  std::vector<std::uint8_t> source(27);
  // The largest value is 26 * 9 = 234, so nothing wraps and all 27 bytes differ; a misplaced row
  // cannot go unnoticed.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = std::uint8_t(i * 9);
  TextureParams params;
  params.width = params.height = 3;
  params.format = TextureFormat::Rgb8;
  const TextureId texture = context->new_texture_from_data_and_format(source, params);
  // Eight guard bytes follow the image. Padded rows would end at byte 12 + 12 + 9 = 33, six bytes
  // into the guard, and change its 0xAB values.
  std::vector<std::uint8_t> destination(27 + 8, 0xAB);
  context->texture_read_pixels(texture, std::span(destination).first(27));
  EXPECT_EQ(std::vector(destination.begin(), destination.begin() + 27), source);
  EXPECT_THAT(std::vector(destination.begin() + 27, destination.end()), testing::Each(0xAB));
}

TEST_F(GlRender, UpdatePartAndResize) {
  std::vector<std::uint8_t> zeros(4 * 4 * 4, 0);
  const TextureId texture = context->new_texture_from_rgba8(4, 4, zeros);
  const std::vector<std::uint8_t> patch = {1, 2, 3, 4, 5, 6, 7, 8};
  // Column 2, row 3, two pixels wide and one high: the last two pixels of the last row.
  context->texture_update_part(texture, 2, 3, 2, 1, patch);
  std::vector<std::uint8_t> pixels(4 * 4 * 4);
  context->texture_read_pixels(texture, pixels);
  const Image image{4, 4, pixels};  // rows in upload order
  EXPECT_EQ(image.pixel(2, 3), rgba(1, 2, 3, 4));
  EXPECT_EQ(image.pixel(3, 3), rgba(5, 6, 7, 8));
  // The pixel just left of the patch must keep its zeros.
  EXPECT_EQ(image.pixel(1, 3), rgba(0, 0, 0, 0));

  const std::vector<std::uint8_t> small = {9, 9, 9, 9, 8, 8, 8, 8};
  // Resizing also replaces the contents, here with two RGBA pixels, so the read back below needs
  // just 8 bytes.
  context->texture_resize(texture, 2, 1, Bytes(small));
  EXPECT_EQ(context->texture_size(texture), (TextureSize{2, 1}));
  std::vector<std::uint8_t> resized(8);
  context->texture_read_pixels(texture, resized);
  EXPECT_EQ(resized, small);
}

TEST_F(GlRender, MultisampledPassResolvesIntoItsTexture) {
  TextureParams params;
  params.width = params.height = 4;
  // Copied before the sample count is set, so both textures share size and format and differ only
  // in their samples.
  TextureParams multisampled = params;
  multisampled.sample_count = 4;
  const TextureId samples = context->new_render_texture(multisampled);
  const TextureId resolved = context->new_render_texture(params);
  // Colour and resolve textures are paired by their position in the two lists.
  const std::vector colors{samples};
  const std::vector resolves{resolved};
  const RenderPassId pass = context->new_render_pass_mrt(colors, resolves, std::nullopt);
  context->begin_pass(pass, std::nullopt, std::nullopt, PassAction::clear_color(0.0f, 0.0f, 1.0f, 1.0f));
  context->end_render_pass();
  std::vector<std::uint8_t> pixels(4 * 4 * 4);
  // Only the multisampled texture is cleared. Since nothing but end_render_pass() comes between
  // the clear and this read, the resolve must be finished when the pass ends.
  context->texture_read_pixels(resolved, pixels);
  expect_area(Image{4, 4, pixels}, 0, 0, 4, 4, rgba(0, 0, 255));
}

TEST_F(GlRender, TwoColourAttachments) {
  TextureParams params;
  params.width = params.height = 2;
  const std::vector colors{context->new_render_texture(params), context->new_render_texture(params)};
  const RenderPassId pass = context->new_render_pass_mrt(colors, std::nullopt, std::nullopt);
  // The pass has to report its attachments in the order given, since that order ties each texture
  // to a shader output location.
  EXPECT_THAT(context->render_pass_color_attachments(pass), testing::ElementsAreArray(colors));
  const TextureId white = texture_2x2({rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255), rgba(255, 255, 255)});
  context->begin_pass(pass, std::nullopt, std::nullopt, PassAction::clear_color(0, 0, 0, 1));
  context->apply_pipeline(pipeline(two_targets_fragment));
  draw_quad(white, Uniforms{{0, 0, 1, 1}, {1, 0, 0, 1}});
  context->end_render_pass();
  std::vector<std::uint8_t> first(16);
  std::vector<std::uint8_t> second(16);
  context->texture_read_pixels(colors[0], first);
  context->texture_read_pixels(colors[1], second);
  expect_area(Image{2, 2, first}, 0, 0, 2, 2, rgba(255, 0, 0));
  // With tint (1, 0, 0, 1) the inverse is (0, 1, 1) and alpha is 1 - 1 + 1 = 1. Different colours
  // in the two textures show that the outputs were not swapped or duplicated.
  expect_area(Image{2, 2, second}, 0, 0, 2, 2, rgba(0, 255, 255));
}

TEST_F(GlRender, ShaderErrorsComeFromTheCompiler) {
  // The vertex shader is valid, so the failure can only be reported for the fragment stage.
  auto broken = context->new_shader(GlslSource{quad_vertex, "#version 330 core\nvoid main() { oops }"}, {});
  ASSERT_FALSE(broken.has_value());
  const std::string text = to_string(broken.error());
  EXPECT_TRUE(text.starts_with("Fragment shader error:\n")) << text;
  // The compiler's wording depends on the driver, so only its presence after the heading is
  // checked. GL counts the terminating nul in the log length, and that byte must not end up in the
  // text.
  EXPECT_GT(text.size(), std::string_view("Fragment shader error:\n").size());
  EXPECT_FALSE(text.ends_with('\0'));
}

}  // namespace
