// The frame loop on a recording back end: the order of one frame, the main future's polls, the
// frame clock and the checks every entry point makes.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <any>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "orvale/camera.h"
#include "orvale/context.h"
#include "orvale/input.h"
#include "orvale/lib.h"
#include "orvale/shapes.h"
#include "orvale/texture.h"
#include "orvale/thread_assert.h"
#include "orvale/time.h"
#include "orvale/ui/ui_context.h"
#include "orvale/window.h"
#include "support/framework.h"

namespace {

using namespace orvale;
using orvale_test::RecordingBackend;

math::Mat4 projection_of(const RecordingBackend::Draw& draw) {
  math::Mat4 matrix{};
  std::memcpy(matrix.data(), draw.uniforms.data(), sizeof matrix);
  return matrix;
}

// Index of the first call at or after `from` that starts with `prefix`; the calls' size if none.
std::size_t find_call(const std::vector<std::string>& calls, const std::string& prefix, std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].starts_with(prefix)) return i;
  }
  return calls.size();
}

TEST(FrameLoop, OneFrameRunsItsStepsInOrder) {
  RecordingBackend* recording = nullptr;
  camera::Camera2D camera;
  camera.zoom = {0.01f, 0.01f};
  bool pressed_in_frame = false;
  auto framework = orvale_test::start_recording(orvale_test::each_frame([&] {
    recording->note("poll");
    pressed_in_frame = input::is_key_pressed(tarnel::event::KeyCode::A);
    camera::set_camera(camera);
    shapes::draw_rectangle(0, 0, 10, 10, color::WHITE);
    // A window of the UI, drawn from the frame after it first opened.
    (void)ui::root_ui()->begin_window(7, {10, 10}, {100, 60}, {});
    // The last handle of a texture goes in the middle of the frame.
    (void)texture::Texture2D::from_rgba8(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4});
    return false;
  }));
  recording = framework.backend;
  framework.frame();

  // Geometry batched before a frame starts is dropped by the frame's reset.
  shapes::draw_rectangle(0, 0, 50, 50, color::WHITE);
  framework.stage->key_down_event(tarnel::event::KeyCode::A, {}, false);
  recording->clear();
  framework.frame();

  const auto& calls = recording->calls();
  const std::size_t poll = find_call(calls, "poll");
  const std::size_t scene_pass = find_call(calls, "begin_pass(", poll);
  const std::size_t scene_draw = find_call(calls, "draw(", scene_pass);
  const std::size_t ui_pass = find_call(calls, "begin_pass(", scene_draw);
  const std::size_t ui_draw = find_call(calls, "draw(", ui_pass);
  const std::size_t commit = find_call(calls, "commit_frame()", ui_draw);
  const std::size_t collect = find_call(calls, "delete_texture(", commit);
  ASSERT_LT(collect, calls.size()) << testing::PrintToString(calls);
  EXPECT_EQ(find_call(calls, "begin_pass("), scene_pass) << "nothing reaches the GPU before the main future's poll";
  EXPECT_EQ(find_call(calls, "draw(", commit), calls.size()) << "nothing is drawn after the commit";
  EXPECT_EQ(recording->count("commit_frame"), 1u);
  EXPECT_EQ(recording->count("poll"), 1u);

  ASSERT_EQ(recording->draws().size(), 2u);
  // The scene's camera pass flushes the frame's rectangle alone, under the application's camera.
  EXPECT_EQ(recording->draws()[0].count, 6);
  EXPECT_EQ(projection_of(recording->draws()[0]), camera.matrix());
  // The UI goes last, with the pixel projection whatever camera is set.
  const math::Mat4 pixels = math::orthographic_rh_gl(0, 1280, 800, 0, -1, 1);
  EXPECT_EQ(projection_of(recording->draws()[1]), pixels);
  EXPECT_GT(recording->draws()[1].pipeline, 3u) << "the UI draws with its own material";

  EXPECT_TRUE(pressed_in_frame);
  EXPECT_FALSE(input::is_key_pressed(tarnel::event::KeyCode::A)) << "the per-frame sets are emptied";
  EXPECT_TRUE(input::is_key_down(tarnel::event::KeyCode::A)) << "held keys survive the frame";
}

TEST(FrameLoop, AFrameWithNothingDrawnStillCommitsAndResetsInput) {
  auto framework = orvale_test::start_recording(orvale_test::idle_future());
  framework.stage->mouse_button_down_event(tarnel::event::MouseButton::Left, 5, 5);
  framework.stage->mouse_wheel_event(0, 3);
  framework.frame();
  EXPECT_EQ(framework.backend->count("begin_pass"), 0u);
  EXPECT_EQ(framework.backend->count("commit_frame"), 1u);
  EXPECT_FALSE(input::is_mouse_button_pressed(tarnel::event::MouseButton::Left));
  EXPECT_EQ(input::mouse_wheel(), (math::Vec2{0, 0}));
}

// Page faults the calling thread has taken so far.
long thread_page_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// One busy frame of a software rasteriser: 25 MiB of binned triangles in blocks of 64 KiB, written
// while the frame is drawn and all freed when it is finished. Answers the page faults it took.
long frame_of_binned_triangles() {
  constexpr std::size_t block_size = std::size_t{64} << 10;
  std::vector<char*> blocks(400);
  const long before = thread_page_faults();
  for (char*& block : blocks) {
    block = static_cast<char*>(std::malloc(block_size));
    std::memset(block, 1, block_size);
    asm volatile("" : : "r"(block) : "memory");  // the writes must happen
  }
  const long faults = thread_page_faults() - before;
  for (char* block : blocks) std::free(block);
  return faults;
}

// Memory a frame frees stays in the process: handed back to the system at every end of frame, the
// next frame would fault every page of it in again.
TEST(FrameLoop, MemoryAFrameFreesIsNotFaultedInAgainByTheNextFrame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator holds freed blocks in quarantine and never hands them out again at once";
#endif
  auto framework = orvale_test::start_recording(orvale_test::idle_future());
  const long first = frame_of_binned_triangles();
  if (first < 1000) GTEST_SKIP() << "the first frame reused memory the process already had";
  const long second = frame_of_binned_triangles();
  EXPECT_LT(second, first / 10) << "first frame " << first << " page faults";
}

TEST(FrameLoop, PendingMainFutureIsPolledOncePerRedraw) {
  int polls = 0;
  auto framework = orvale_test::start_recording(orvale_test::each_frame([&] {
    ++polls;
    return false;
  }));
  EXPECT_EQ(polls, 0) << "the first poll starts the future, at the first draw";
  for (int i = 0; i < 3; ++i) framework.frame();
  EXPECT_EQ(polls, 3);
  EXPECT_FALSE(orvale_test::take_quit_order());
}

// A coroutine that counts its polls.
class CountingCoroutine final : public exec::Future<std::any> {
 public:
  explicit CountingCoroutine(int& polls) : polls_(polls) {}
  exec::Poll<std::any> poll(exec::TaskContext&) override {
    ++polls_;
    return std::nullopt;
  }

 private:
  int& polls_;
};

TEST(FrameLoop, CompletedMainFutureAsksToQuitAndSkipsTheCoroutines) {
  int main_polls = 0;
  int coroutine_polls = 0;
  auto framework = orvale_test::start_recording(orvale_test::each_frame([&] {
    ++main_polls;
    return main_polls == 2;
  }));
  get_context().coroutines_context.coroutines.push(
      experimental::coroutines::Running{std::make_unique<CountingCoroutine>(coroutine_polls), false, false});

  framework.frame();
  EXPECT_EQ(coroutine_polls, 1) << "a pending main future is followed by the coroutines";
  EXPECT_FALSE(orvale_test::take_quit_order());

  framework.frame();
  EXPECT_TRUE(orvale_test::take_quit_order()) << "quit is asked for in the frame the future completes";
  EXPECT_EQ(framework.backend->count("commit_frame"), 2u) << "that frame still ends";
  EXPECT_EQ(coroutine_polls, 1);
  EXPECT_TRUE(framework.stage->finished());

  framework.frame();
  EXPECT_EQ(main_polls, 2) << "a completed future is never resumed";
}

// The shell's way of writing its main future: a coroutine that awaits the next frame once per
// iteration.
exec::Task<> counting_loop(int& iterations, int& started) {
  ++started;
  for (;;) {
    ++iterations;
    co_await window::next_frame();
  }
}

TEST(FrameLoop, TaskAwaitingNextFrameRunsOneIterationPerRedraw) {
  int iterations = 0;
  int started = 0;
  auto framework = orvale_test::start_recording(exec::boxed(counting_loop(iterations, started)));
  EXPECT_EQ(started, 0);
  framework.frame();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(iterations, 1);
  framework.frame();
  framework.frame();
  EXPECT_EQ(iterations, 3);
}

exec::Task<int> answer_after_two_frames() {
  co_await window::next_frame();
  co_await window::next_frame();
  co_return 42;
}

exec::Task<> awaits_a_task(int& answer) {
  answer = co_await answer_after_two_frames();
}

TEST(FrameLoop, NestedTasksAndTheFrameFuture) {
  exec::Waker waker = exec::waker();
  exec::TaskContext cx(waker);
  orvale_test::ensure_display();
  orvale::thread_assert::set_thread_id();
  window::NextFrameFuture frame = window::next_frame();
  EXPECT_FALSE(frame.poll(cx).has_value());
  EXPECT_TRUE(frame.poll(cx).has_value());

  int answer = 0;
  exec::Task<> task = awaits_a_task(answer);
  EXPECT_FALSE(task.poll(cx));
  EXPECT_FALSE(task.poll(cx));
  EXPECT_TRUE(task.poll(cx));
  EXPECT_EQ(answer, 42);
}

TEST(FrameLoop, FirstFrameTimeIsMeasuredFromTheContextsCreation) {
  auto framework = orvale_test::start_recording(orvale_test::idle_future());
  EXPECT_FLOAT_EQ(time::get_frame_time(), 1.0f / 60.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  framework.frame();
  EXPECT_GE(time::get_frame_time(), 0.055f);
  EXPECT_GE(time::get_time(), 0.055);
}

TEST(FrameLoop, UpdateReleasesTheCursorAndResizeStoresTheSize) {
  auto framework = orvale_test::start_recording(orvale_test::idle_future());
  framework.stage->update();
  const auto requests = orvale_test::take_requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<tarnel::native::SetCursorGrab>(requests[0]));
  EXPECT_FALSE(std::get<tarnel::native::SetCursorGrab>(requests[0]).grab);

  orvale_test::set_screen(1280, 800, 2.0f);
  framework.stage->resize_event(2560, 1600);
  EXPECT_FLOAT_EQ(window::screen_width(), 1280.0f);
  EXPECT_FLOAT_EQ(window::screen_height(), 800.0f);
  EXPECT_TRUE(orvale_test::take_requests().empty()) << "only a blocking loop is asked for a redraw";
  orvale_test::set_screen(1280, 800, 1.0f);
}

TEST(FrameLoopDeathTest, EntryPointsCheckTheThreadAndTheContext) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)get_plovek_context(), "assertion failed: THREAD_ID is recorded");
  EXPECT_DEATH(
      {
        orvale::thread_assert::set_thread_id();
        (void)get_context();
      },
      "not created");
  EXPECT_DEATH(
      {
        auto framework = orvale_test::start_recording(orvale_test::idle_future());
        std::thread other([] { (void)window::screen_width(); });
        other.join();
      },
      "assertion failed: the current thread == THREAD_ID");
  EXPECT_DEATH(exec::waker().wake(), "orvale does not support waking futures");
}

}  // namespace
