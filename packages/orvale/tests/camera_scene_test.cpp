// Cameras and the camera stack, the scene's per-frame passes and fixed steps, and the coroutine
// store.

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <cstring>

#include "orvale/camera.h"
#include "orvale/context.h"
#include "orvale/experimental/coroutines.h"
#include "orvale/experimental/scene.h"
#include "orvale/shapes.h"
#include "support/framework.h"

namespace {

using namespace orvale;

// Checks how cameras turn world points into clip space and when they flush the batch, then how a
// scene counts fixed steps and how the coroutine store polls, keeps and reuses its entries. The
// camera tests work on the shared context, so state set by one call is what the next one starts
// from. The scene and coroutine tests mostly use local objects, but start the recording framework
// first. This helper applies a matrix to a point at depth 0 and drops the rest.
math::Vec2 project(const math::Mat4& matrix, math::Vec2 point) {
  const math::Vec4 clip = math::transform(matrix, {point.x, point.y, 0, 1});
  return {clip.x, clip.y};
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { framework_ = orvale_test::start_recording(orvale_test::idle_future()); }
  orvale_test::RecordingFramework framework_;
};

TEST_F(CameraTest, Camera2DMatrix) {
  camera::Camera2D camera;
  math::Mat4 flipped = math::identity();
  flipped[5] = -1;
  EXPECT_EQ(camera.matrix(), flipped) << "the default camera only flips the y axis";

  camera.zoom = {2, 2};
  // Zoom scales before the flip: 0.5 x 2 = 1, and y then changes sign.
  EXPECT_EQ(project(camera.matrix(), {0.5f, 0.5f}), (math::Vec2{1, -1}));

  camera.render_target = texture::render_target(8, 8);
  EXPECT_EQ(project(camera.matrix(), {0.5f, 0.5f}), (math::Vec2{1, 1})) << "render targets keep y upwards";

  camera::Camera2D turned;
  turned.rotation = 90;
  turned.target = {1, 0};
  turned.offset = {0.5f, 0};
  // The point lies 1 to the right of the target. Turning by 90 degrees moves that to y = 1, the
  // flip makes it -1, and the offset is added last, so x ends at 0.5.
  const math::Vec2 p = project(turned.matrix(), {2, 0});
  // The rotation goes through floating-point sine and cosine, so the result is compared with a
  // tolerance.
  EXPECT_NEAR(p.x, 0.5f, 1e-6f);
  EXPECT_NEAR(p.y, -1.0f, 1e-6f);
}

TEST_F(CameraTest, SetCameraFlushesUnderTheOldProjectionFirst) {
  camera::Camera2D first;
  first.zoom = {0.5f, 0.5f};
  camera::Camera2D second;
  second.zoom = {0.25f, 0.25f};
  camera::set_camera(first);
  camera::set_camera(second);
  EXPECT_EQ(framework_.backend->count("begin_pass"), 0u) << "empty batches issue nothing";
  EXPECT_EQ(get_context().camera_matrix, second.matrix());

  shapes::draw_rectangle(0, 0, 1, 1, color::WHITE);
  // This switch has a rectangle to flush. It was batched while `second` was set, so the recorded
  // draw must carry that matrix, which sits at the start of the uniform bytes.
  camera::set_camera(first);
  ASSERT_EQ(framework_.backend->draws().size(), 1u);
  math::Mat4 used{};
  std::memcpy(used.data(), framework_.backend->draws()[0].uniforms.data(), sizeof used);
  EXPECT_EQ(used, second.matrix());
}

TEST_F(CameraTest, PopRestoresEverythingButTheViewport) {
  Context& context = get_context();
  // Depth testing is turned on before the push, so that `set_camera` turning it off is a visible
  // change for the pop to undo.
  context.gl.depth_test(true);
  camera::push_camera_state();
  camera::Camera2D camera;
  camera.viewport_rect = math::IRect{1, 2, 30, 40};
  camera.render_target = texture::render_target(8, 8);
  camera::set_camera(camera);
  EXPECT_FALSE(context.gl.state().depth_test_enable);
  EXPECT_TRUE(context.gl.state().render_pass.has_value());
  camera::pop_camera_state();
  EXPECT_EQ(context.camera_matrix, std::nullopt);
  EXPECT_TRUE(context.gl.state().depth_test_enable);
  EXPECT_EQ(context.gl.state().render_pass, std::nullopt);
  EXPECT_EQ(context.gl.state().viewport, (math::IRect{1, 2, 30, 40}));
  camera::pop_camera_state();  // an empty stack is not an error
  // The pop restored depth testing to on, so it is turned off again here.
  context.gl.depth_test(false);
}

TEST_F(CameraTest, TheScenePassLeavesTheViewportAtNone) {
  camera::Camera2D camera;
  camera.viewport_rect = math::IRect{0, 0, 10, 10};
  camera::set_camera(camera);
  // The stage's draw runs the scene pass after the application's camera has set a 10 x 10
  // viewport. That viewport must be gone afterwards.
  framework_.stage->draw();
  EXPECT_EQ(get_context().gl.state().viewport, std::nullopt);
  EXPECT_EQ(get_context().camera_matrix, camera.matrix()) << "a camera the application set stays set";
}

TEST(SceneTest, FixedStepsAndFrameTimeSnapping) {
  auto framework = orvale_test::start_recording(orvale_test::idle_future());
  experimental::scene::Scene scene(100.0);
  // The argument is the current time, not a duration: with the scene started at 100.0, the elapsed
  // time is 0.0167 s.
  EXPECT_EQ(scene.fixed_step(100.0167), 0);
  EXPECT_EQ(scene.accumulator, 1.0 / 60.0) << "0.0167 s counts as exactly 1/60; the step needs more";
  experimental::scene::Scene paused(0.0);
  // Six steps of 1/60 s use up 0.1 of the 0.11 s, and the remaining 0.01 s stays in the
  // accumulator for the next call.
  EXPECT_EQ(paused.fixed_step(0.11), 6);
  EXPECT_NEAR(paused.accumulator, 0.01, 1e-9);
  EXPECT_TRUE(experimental::scene::get_scene().cameras[0].has_value());
  EXPECT_FALSE(experimental::scene::get_scene().cameras[1].has_value());
  EXPECT_EQ(experimental::scene::get_scene().arena.chunks(), 1u);
}

// Finishes at its `finish_at`-th poll with the number of polls.
class Countdown final : public exec::Future<std::any> {
 public:
  // `polls` refers to the caller's counter, so the test can still read it after the store has
  // destroyed the future. The counter must outlive the future.
  Countdown(int finish_at, int& polls) : finish_at_(finish_at), polls_(polls) {}
  exec::Poll<std::any> poll(exec::TaskContext&) override {
    // With `finish_at` 2, the first poll counts 1 and is not ready, and the second counts 2 and
    // returns it.
    if (++polls_ < finish_at_) return std::nullopt;
    return std::any(polls_);
  }

 private:
  int finish_at_;
  int& polls_;
};

TEST(CoroutinesTest, UpdatePollsRunningCoroutinesAndSettlesFinishedOnes) {
  auto framework = orvale_test::start_recording(orvale_test::idle_future());
  using namespace experimental::coroutines;
  CoroutinesContext coroutines;
  EXPECT_GE(coroutines.coroutines.capacity(), 1000u);
  EXPECT_GE(coroutines.coroutines.free_capacity(), 100u);
  int dropped = 0;
  int kept = 0;
  int manual = 0;
  // The two flags tell the cases apart: the first keeps `update` from polling the entry, and the
  // second keeps a finished entry in the store with its value.
  const auto drop_id = coroutines.coroutines.push(Running{std::make_unique<Countdown>(2, dropped), false, false});
  const auto keep_id = coroutines.coroutines.push(Running{std::make_unique<Countdown>(1, kept), false, true});
  const auto manual_id = coroutines.coroutines.push(Running{std::make_unique<Countdown>(1, manual), true, false});
  coroutines.update();
  // `dropped` needs both updates to finish. `kept` finishes in the first, so the second shows that
  // it is left alone.
  coroutines.update();
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(kept, 1) << "a finished coroutine is not polled again";
  EXPECT_EQ(manual, 0);
  // Finished without the keep flag, so the entry is removed and its slot becomes the single free
  // one.
  EXPECT_EQ(coroutines.coroutines.get(drop_id), nullptr);
  EXPECT_EQ(coroutines.coroutines.free_count(), 1u);
  ASSERT_NE(coroutines.coroutines.get(keep_id), nullptr);
  EXPECT_EQ(std::any_cast<int>(std::get<Finished>(*coroutines.coroutines.get(keep_id)).value), 1);
  EXPECT_NE(coroutines.coroutines.get(manual_id), nullptr);

  const auto reused = coroutines.coroutines.push(Nothing{});
  EXPECT_EQ(reused.index, drop_id.index);
  // The slot is reused under a higher generation, which tells the new entry from the one the old
  // `drop_id` named.
  EXPECT_EQ(reused.generation, drop_id.generation + 1);
}

}  // namespace
