// The frame profiler's zones, GPU queries, draw-call capture and misuse checks.

#include <gtest/gtest.h>

#include "orvale/context.h"
#include "orvale/shapes.h"
#include "orvale/telemetry.h"
#include "support/framework.h"

namespace {

using namespace orvale;

// Runs the profiler through recorded frames and reads its shared state back through
// get_profiler(). The fixture's idle main future draws nothing, so the zones and queries seen come
// from the frame loop or from the test itself. Requests are flags that take effect at a frame
// boundary, so a frame must run between setting one and checking its result. The capture test
// starts its own framework because it needs a future that draws.
class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override { framework_ = orvale_test::start_recording(orvale_test::idle_future()); }
  orvale_test::RecordingFramework framework_;
};

TEST_F(TelemetryTest, DisabledZonesRecordNothing) {
  // The counts differ on purpose: while the profiler is disabled, neither call may touch the open
  // zones, so the two surplus ends must pass without stopping the program.
  for (int i = 0; i < 3; ++i) telemetry::begin_zone("unpaired");
  for (int i = 0; i < 5; ++i) telemetry::end_zone();
  framework_.frame();
  EXPECT_TRUE(telemetry::get_profiler().prev_frame.zones.empty());
}

TEST_F(TelemetryTest, EnabledZonesNestInOpeningOrder) {
  telemetry::get_profiler().enable_request = true;
  framework_.frame();  // the request applies at the end of this frame
  {
    const telemetry::ZoneGuard a("A");
    { const telemetry::ZoneGuard b("B"); }
    { const telemetry::ZoneGuard c("C"); }
  }
  // Closing the frame by hand leaves just the test's own zones in prev_frame, without those of the
  // frame loop.
  telemetry::reset();
  const auto& zones = telemetry::get_profiler().prev_frame.zones;
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0]->name, "A");
  ASSERT_EQ(zones[0]->children.size(), 2u);
  EXPECT_EQ(zones[0]->children[0]->name, "B");
  EXPECT_EQ(zones[0]->children[1]->name, "C");
  EXPECT_GE(zones[0]->duration, zones[0]->children[0]->duration);

  framework_.frame();
  const auto& frame_zones = telemetry::get_profiler().prev_frame.zones;
  ASSERT_EQ(frame_zones.size(), 2u);
  EXPECT_EQ(frame_zones[0]->name, "Event::update");
  EXPECT_EQ(frame_zones[1]->name, "Event::draw");
  ASSERT_EQ(frame_zones[1]->children.size(), 3u);
  EXPECT_EQ(frame_zones[1]->children[0]->name, "Event::draw begin_frame");
  EXPECT_EQ(frame_zones[1]->children[1]->name, "Event::draw user code");
  EXPECT_EQ(frame_zones[1]->children[2]->name, "Event::draw end_frame");

  telemetry::begin_zone("left open");
  EXPECT_DEATH(telemetry::reset(), "New frame started with unpaired begin/end zones.");
  // The death test ran reset() in a child process, so the zone is still open here and must end
  // before the next reset().
  telemetry::end_zone();
  telemetry::get_profiler().enable_request = false;
  telemetry::reset();
}

TEST_F(TelemetryTest, GpuQueriesPairUpAndAnInactiveOneNeverReachesGl) {
  // No GL entry points are loaded here: a query that started would stop the program.
  framework_.frame();
  EXPECT_TRUE(telemetry::get_profiler().queries.contains("GPU"));
  EXPECT_FALSE(telemetry::get_profiler().queries.find("GPU")->second.active);
  telemetry::begin_gpu_query("GPU");
  EXPECT_DEATH(telemetry::begin_gpu_query("GPU"), "Only one active query is allowed by OpenGL");
  telemetry::end_gpu_query();
  EXPECT_DEATH(telemetry::end_gpu_query(), "End query without begin query");
}

TEST(TelemetryCaptureTest, ACaptureRequestCapturesTheNextFrameOnly) {
  auto framework = orvale_test::start_recording(orvale_test::each_frame([] {
    shapes::draw_rectangle(0, 0, 4, 4, color::WHITE);
    return false;
  }));
  telemetry::get_profiler().capture_request = true;
  framework.frame();
  EXPECT_TRUE(get_context().gl.state().capture);
  // The first frame only turns the request into the batcher's capture flag; its own drawing is not
  // captured.
  EXPECT_EQ(framework.backend->count("new_render_pass"), 0u);
  framework.frame();
  EXPECT_FALSE(get_context().gl.state().capture);
  ASSERT_EQ(telemetry::get_profiler().drawcalls.size(), 1u);
  EXPECT_EQ(telemetry::get_profiler().drawcalls[0].indices_count, 6u);
  EXPECT_EQ(framework.backend->count("new_render_pass"), 1u);
  framework.frame();
  // The third frame neither adds an entry nor clears the one captured before it.
  EXPECT_EQ(telemetry::get_profiler().drawcalls.size(), 1u);
}

}  // namespace
