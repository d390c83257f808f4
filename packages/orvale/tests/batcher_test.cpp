// The batcher: merging geometry into draw calls, the capacity rules, materials and their uniforms,
// the screen-texture snapshot, clearing, and the misuse it logs or stops on.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "orvale/camera.h"
#include "orvale/context.h"
#include "orvale/material.h"
#include "orvale/shapes.h"
#include "orvale/texture.h"
#include "orvale/window.h"
#include "support/framework.h"
#include "tarnel_gl_fake/recording_gl.h"

namespace {

using namespace orvale;
using plovek_gl::Vertex;
using tarnel::graphics::GlslSource;

// Drives the batcher through shapes, materials and raw geometry, then checks either the batch it
// has built or the calls a recording backend receives when that batch is flushed. Tests that look
// at draw calls in the batch must do so before the flush, since flushing sets their count back to
// zero. Tests that look at passes, draws or uniforms flush first. Materials, render state and the
// batch live in the shared context, so most tests that select a material go back to the built-in
// pipelines before it is dropped.
constexpr std::string_view plain_vertex = "#version 100\nvoid main() {}";
constexpr std::string_view plain_fragment = "#version 100\nvoid main() {}";
constexpr std::string_view screen_fragment =
    "#version 100\nuniform sampler2D _ScreenTexture;\nvoid main() { gl_FragColor = texture2D(_ScreenTexture, vec2(0)); }";

material::Material make_material(std::string_view fragment = plain_fragment, material::MaterialParams params = {}) {
  auto material = material::load_material(GlslSource{plain_vertex, fragment}, std::move(params));
  // A fatal assertion would need a function returning void, so the failure is recorded with
  // `ADD_FAILURE` instead.
  if (!material) ADD_FAILURE() << error::to_string(material.error());
  return std::move(*material);
}

// Each test starts its own recording framework and holds it as a member, so the backend that
// `backend()` refers to lives as long as the test body.
class BatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { framework_ = orvale_test::start_recording(orvale_test::idle_future()); }
  plovek_gl::PlovekGl& gl() { return get_context().gl; }
  orvale_test::RecordingBackend& backend() { return *framework_.backend; }
  void flush() { get_context().perform_render_passes(); }

  orvale_test::RecordingFramework framework_;
};

TEST_F(BatcherTest, RectanglesWithTheSameStateShareOneDrawCall) {
  shapes::draw_rectangle(0, 0, 10, 10, color::WHITE);
  shapes::draw_rectangle(20, 0, 10, 10, color::WHITE);
  ASSERT_EQ(gl().draw_calls_count(), 1u);
  // Each rectangle adds 4 vertices and 6 indices. The second one's indices are shifted by the 4
  // vertices already there, so its 0, 1, 2 becomes 4, 5, 6 in the list below.
  EXPECT_EQ(gl().draw_call(0).vertices_count, 8u);
  EXPECT_EQ(gl().draw_call(0).indices_count, 12u);
  EXPECT_EQ(std::vector<std::uint16_t>(gl().batch_indices().begin(), gl().batch_indices().end()),
            (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));

  flush();
  EXPECT_EQ(gl().draw_calls_count(), 0u);
  EXPECT_EQ(backend().calls_named({"begin_pass"}),
            (std::vector<std::string>{"begin_pass(window, viewport none, scissor none, keep)"}));
  shapes::draw_rectangle(0, 0, 1, 1, color::WHITE);
  EXPECT_EQ(gl().draw_call(0).vertices_start, 0u) << "the next batch reuses entry 0 from the start";
  // The flush resets the count but keeps the entry, so drawing again does not add a second one.
  EXPECT_EQ(gl().draw_call_entries(), 1u);
}

// One step made between two identical pieces of geometry, and whether it must keep them from
// merging. `name` becomes the test's suffix, so it has to be unique and free of spaces.
struct StateChange {
  const char* name;
  std::function<void()> change;
  bool splits;
};

class StateChangeTest : public BatcherTest, public ::testing::WithParamInterface<StateChange> {};

TEST_P(StateChangeTest, ChangingTheRenderStateStartsANewDrawCall) {
  static std::optional<material::Material> material;
  material = make_material();
  // A custom material is active before the change, so that going back to the built-in pipelines is
  // a real change of state.
  material::gl_use_material(*material);
  const Vertex quad[4] = {};
  constexpr std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  gl().geometry(quad, indices);
  GetParam().change();
  gl().geometry(quad, indices);
  EXPECT_EQ(gl().draw_calls_count(), GetParam().splits ? 2u : 1u);
  // The order matters: the material is deselected and the batch that used it is dropped before the
  // material itself is released.
  material::gl_use_default_material();
  gl().reset();
  material.reset();
}

// The first two cases are the controls: doing nothing, or setting the pipeline that is already
// current, must not split. The batcher therefore has to react to a changed value, not to the call
// itself.
INSTANTIATE_TEST_SUITE_P(
    Changes, StateChangeTest,
    ::testing::Values(
        StateChange{"Nothing", [] {}, false},
        StateChange{"SameMaterialAgain", [] { get_context().gl.pipeline(get_context().gl.state().pipeline); }, false},
        StateChange{"Texture",
                    [] {
                      // The raw id only has to differ from the current texture, as the test resets
                      // the batch instead of flushing it.
                      const auto texture = texture::Texture2D::unmanaged(tarnel::graphics::TextureId::from_raw_gl(9));
                      get_context().gl.texture(&texture);
                    },
                    true},
        StateChange{"Scissor", [] { get_context().gl.scissor(math::IRect{0, 0, 5, 5}); }, true},
        StateChange{"Viewport", [] { get_context().gl.viewport(math::IRect{0, 0, 5, 5}); }, true},
        StateChange{"ModelMatrix", [] { get_context().gl.push_model_matrix(math::translation(1, 0, 0)); }, true},
        StateChange{"DrawMode",
                    [] { get_context().gl.draw_mode(plovek_gl::DrawMode::Lines); },
                    true},
        StateChange{"RenderPass", [] { get_context().gl.render_pass(tarnel::graphics::RenderPassId{3}); }, true},
        StateChange{"BackToTheBuiltInPipelines", [] { material::gl_use_default_material(); }, true}),
    [](const ::testing::TestParamInfo<StateChange>& info) { return std::string(info.param.name); });

// The rectangle's 4 vertices would bring the total to exactly 10000, yet it still opens a second
// draw call because the comparison is strict.
TEST_F(BatcherTest, ADrawCallNearItsVertexCapacityTakesNoMoreRectangles) {
  const std::vector<Vertex> vertices(9996);
  gl().geometry(vertices, {});
  shapes::draw_rectangle(0, 0, 1, 1, color::WHITE);
  EXPECT_EQ(gl().draw_calls_count(), 2u) << "9996 is not less than 10000 - 4";
}

TEST_F(BatcherTest, OverLongGeometryIsClampedWithOneLogLine) {
  struct Case {
    std::size_t vertices;
    std::size_t kept;
    bool logged;
  };
  // The middle case pins the boundary: 10000 vertices are all kept, but the message is already
  // logged. Only at 10001 is a vertex lost.
  for (const Case c : {Case{9999, 9999, false}, Case{10000, 10000, true}, Case{10001, 10000, true}}) {
    gl().reset();
    const std::vector<Vertex> vertices(c.vertices);
    testing::internal::CaptureStderr();
    gl().geometry(vertices, {});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, c.logged ? "geometry() exceeded max drawcall size, clamping\n" : "") << c.vertices;
    EXPECT_EQ(gl().draw_call(0).vertices_count, c.kept) << c.vertices;
  }
  // Indices have their own limit. Four vertices are far below the vertex limit, so only the 6000
  // indices can cause the clamp to 5000.
  gl().reset();
  const std::vector<std::uint16_t> indices(6000, 0);
  testing::internal::CaptureStderr();
  gl().geometry(std::vector<Vertex>(4), indices);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "geometry() exceeded max drawcall size, clamping\n");
  EXPECT_EQ(gl().draw_call(0).indices_count, 5000u);
}

TEST_F(BatcherTest, UniformMisuseIsLoggedAndSkipped) {
  material::MaterialParams params;
  params.uniforms = {tarnel::graphics::UniformDesc::new_("Tint", tarnel::graphics::UniformType::Float4),
                     tarnel::graphics::UniformDesc::array("Bones", tarnel::graphics::UniformType::Mat4, 2)};
  const material::Material material = make_material(plain_fragment, params);
  plovek_gl::PipelineExt& ext = gl().pipelines().get(material.pipeline->pipeline());
  // Three built-in uniforms fill the first 144 bytes. `Tint` follows with 16 bytes, so `Bones`
  // starts at 160 and takes 2 x 64 = 128, for 288 bytes in all.
  ASSERT_EQ(ext.uniforms.size(), 5u);
  EXPECT_EQ(ext.uniforms[3].byte_offset, 144u);
  EXPECT_EQ(ext.uniforms[4].byte_size, 128u);
  EXPECT_EQ(ext.uniforms_data.size(), 144u + 16u + 128u);

  // One value of 64 bytes serves all the cases: it is the size of a single matrix, so it fits
  // `Model`, is too large for `Tint`, and matches one element of `Bones`, which is refused for
  // being an array.
  const std::vector<std::uint8_t> matrix(64, 7);
  struct Case {
    const char* name;
    const char* log;
  };
  for (const Case c : {Case{"Missing", "Trying to set non-existing uniform: Missing\n"},
                       Case{"Tint", "Trying to set uniform Tint sized 16 bytes value of 64 bytes\n"},
                       Case{"Bones", "set_uniform do not support uniform arrays\n"}, Case{"Model", ""}}) {
    testing::internal::CaptureStderr();
    ext.set_uniform(c.name, matrix);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.log) << c.name;
  }
  // `Model` is the one accepted write and lands at byte 64. Byte 144 is the first of `Tint`.
  EXPECT_EQ(ext.uniforms_data[64], 7);
  EXPECT_EQ(ext.uniforms_data[144], 0) << "a skipped write leaves the old bytes";
}

TEST_F(BatcherTest, MaterialUniformsAreCopiedWhenTheDrawCallStarts) {
  material::MaterialParams params;
  params.uniforms = {tarnel::graphics::UniformDesc::new_("Tint", tarnel::graphics::UniformType::Float4)};
  const material::Material material = make_material(plain_fragment, params);
  plovek_gl::PipelineExt& ext = gl().pipelines().get(material.pipeline->pipeline());
  material::gl_use_material(material);
  // Byte 144 is the start of `Tint`, right after the built-in uniforms. The rectangle starts a
  // draw call while it holds 11, so the 22 written afterwards comes too late for that draw.
  ext.uniforms_data[144] = 11;
  shapes::draw_rectangle(0, 0, 1, 1, color::WHITE);
  ext.uniforms_data[144] = 22;
  flush();
  material::gl_use_default_material();
  ASSERT_EQ(backend().draws().size(), 1u);
  EXPECT_EQ(backend().draws()[0].uniforms.size(), 160u);
  EXPECT_EQ(backend().draws()[0].uniforms[144], 11);
}

// The broken source must come back as an error value the caller can inspect, carrying the
// backend's message, and must not stop the program.
TEST_F(BatcherTest, ShaderErrorsAreReturned) {
  const auto material = material::load_material(GlslSource{plain_vertex, "#error broken"}, {});
  ASSERT_FALSE(material);
  ASSERT_TRUE(std::holds_alternative<error::ShaderError>(material.error()));
  EXPECT_NE(error::to_string(material.error()).find("recording failure"), std::string::npos);
}

TEST_F(BatcherTest, ClearDropsWhatWasBatched) {
  shapes::draw_rectangle(0, 0, 10, 10, color::WHITE);
  window::clear_background(color::Color{0.25f, 0.5f, 0.75f, 1});
  // The flush still opens a pass, because the clear has to happen even though no geometry is left
  // to draw.
  flush();
  EXPECT_EQ(backend().count("draw"), 0u);
  EXPECT_EQ(backend().calls_named({"begin_pass"}),
            (std::vector<std::string>{
                "begin_pass(window, viewport none, scissor none, clear colour 0.25 0.5 0.75 1 depth 1)"}));
}

TEST_F(BatcherTest, ScreenTextureShadersGetASnapshotBeforeEachOfTheirDrawCalls) {
  tarnel_gl_fake::RecordingGl gl_calls;
  gl_calls.install();
  const material::Material reads_screen = make_material(screen_fragment);
  const material::Material plain = make_material();
  material::gl_use_material(plain);
  shapes::draw_rectangle(0, 0, 10, 10, color::WHITE);
  // The alternating materials prevent merging and give five draws: plain, reading, plain, reading,
  // plain. The two reading draws are apart, so each needs a copy that includes what was drawn
  // before it.
  for (int i = 0; i < 2; ++i) {
    material::gl_use_material(reads_screen);
    shapes::draw_rectangle(0, 0, 10, 10, color::WHITE);
    material::gl_use_material(plain);
    shapes::draw_rectangle(0, 0, 10, 10, color::WHITE);
  }
  // Forgets the backend calls made during setup, so that the counts below cover the flush alone.
  backend().clear();
  flush();
  material::gl_use_default_material();
  // One screen texture of the drawable's size, grabbed twice.
  EXPECT_EQ(backend().calls_named({"new_texture"}).size(), 1u);
  EXPECT_EQ(gl_calls.count("glCopyTexImage2D"), 2u);
  EXPECT_EQ(gl_calls.calls_named({"glCopyTexImage2D"}).front(), "glCopyTexImage2D(3553, 0, 6408, 0, 0, 1280, 800, 0)");
  // The snapshot is image 1 of the reading draws.
  ASSERT_EQ(backend().draws().size(), 5u);
  // Draw 1 is the first one that reads the screen. Its image must be a real snapshot, not the
  // white texture.
  const auto screen = backend().draws()[1].images[1];
  EXPECT_TRUE(screen.is_managed());
  EXPECT_NE(screen, get_context().gl.white_texture());
}

TEST_F(BatcherTest, ScreenTextureOfARenderTargetIsCopiedThroughASnapshotPass) {
  const material::Material reads_screen = make_material(screen_fragment);
  camera::Camera2D camera;
  camera.render_target = texture::render_target(64, 32);
  camera::set_camera(camera);
  material::gl_use_material(reads_screen);
  shapes::draw_rectangle(0, 0, 10, 10, color::WHITE);
  // The render target was created before this point, so the one texture counted below can only be
  // the snapshot's.
  backend().clear();
  flush();
  material::gl_use_default_material();
  const auto passes = backend().calls_named({"begin_pass"});
  // The snapshot pass comes first, then the target's own pass opens with its contents kept, so the
  // copy does not wipe what the target already holds.
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0], "begin_pass(p1, viewport none, scissor none, clear colour 1 0 1 1 depth 1)");
  EXPECT_EQ(passes[1], "begin_pass(p0, viewport none, scissor none, keep)");
  // The snapshot's own texture takes the target's size.
  const auto textures = backend().calls_named({"new_texture"});
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_TRUE(textures[0].ends_with(", 64x32)")) << textures[0];
}

TEST_F(BatcherTest, ThePipelineStorageHoldsTwentyEightMaterials) {
  std::vector<material::Material> materials;
  for (int i = 0; i < 28; ++i) materials.push_back(make_material());
  // The death test runs the statement in a child process, so the 28 materials here are untouched
  // and the test can go on.
  EXPECT_DEATH((void)make_material(), "Pipelines amount exceeded");
  materials.pop_back();
  materials.push_back(make_material());
  // The 28 materials end at index 31, so dropping the last one and making another must give index
  // 31 again.
  EXPECT_EQ(materials.back().pipeline->pipeline().index, 31u) << "a dropped material frees its slot";
}

TEST_F(BatcherTest, ReservedTextureNamesStop) {
  material::MaterialParams params;
  params.textures = {"Texture"};
  EXPECT_DEATH((void)make_material(plain_fragment, params), "you can't use name `Texture` for your texture");
  // Assigning replaces the list, so the second reserved name is tested on its own.
  params.textures = {"_ScreenTexture"};
  EXPECT_DEATH((void)make_material(plain_fragment, params), "This name is reserved for screen texture");
}

}  // namespace
