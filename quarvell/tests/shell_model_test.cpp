// The shell's parts that need no window: commands and load states through the channels, the
// developer hub, the metrics collector and its formats, the guest-area geometry and the key table.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "kestrin_common/utf8.h"
#include "quarvell/commands.h"
#include "quarvell/devtools/developer_hub.h"
#include "quarvell/devtools/shell_metrics.h"
#include "quarvell/frame_composer.h"
#include "quarvell/guest_area.h"
#include "quarvell/input_bridge.h"
#include "quarvell/process_metrics.h"

// Allocations of this program while counting is on: the metrics' per-frame path must make none.
namespace allocation_count {
// Switched on just around the code being measured, so allocations made by the test framework and
// the set-up are left out.
std::atomic<bool> counting{false};
// Atomic because the replaced operators serve the whole program, whichever thread allocates.
std::atomic<int> allocations{0};
}  // namespace allocation_count

// Replaces the global allocator for this test program. A request for 0 bytes asks malloc for 1,
// since malloc(0) may return null while a successful `new` must not.
void* operator new(std::size_t size) {
  if (allocation_count::counting.load(std::memory_order_relaxed)) allocation_count::allocations.fetch_add(1);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Goes through the single-object form, so array allocations are counted as well.
void* operator new[](std::size_t size) { return ::operator new(size); }
// The standard library's temporary buffers (std::stable_sort) take theirs from the nothrow forms,
// which must come from the same malloc as the delete below gives back to.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Calls the throwing form so that the count covers this path too, and turns its exception into
  // the null pointer that nothrow callers test for.
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// The compiler does not see that the operator new above takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
// The array, sized and nothrow forms all end in `free`, matching the malloc above; a form left to
// the library might give the memory back to another allocator.
void operator delete[](void* memory) noexcept { std::free(memory); }
// The size is ignored because `free` finds the block's size itself.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
// The language calls the nothrow forms when a constructor throws inside a nothrow `new`
// expression.
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace std::chrono_literals;
using namespace quarvell;
using devtools::DeveloperHub;
using devtools::DeveloperToolsMode;

// Sends through a controller and through its copy: both feed the same channel and call the same
// wake function, so the receiver sees Run and then Stop, and two wakes are counted.
TEST(ShellCommandsTest, HostControllerSendsInOrderAndWakesTheLoop) {
  auto [sender, receiver] = brastel_dom::util::unbounded_channel<UiCommand>();
  int wakes = 0;
  const HostController controller(std::move(sender), [&wakes] { ++wakes; });
  const HostController copy = controller;
  ASSERT_TRUE(controller.send_load("/guests/a.wasm", nullptr));
  ASSERT_TRUE(copy.stop());
  EXPECT_EQ(wakes, 2) << "a command sent to a sleeping loop must wake it";
  auto first = receiver.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<UiCommand::Run>(first->value).path, "/guests/a.wasm");
  auto second = receiver.try_recv();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<UiCommand::Stop>(second->value));
  // An empty channel gives an empty result at once instead of blocking, which the frame loop
  // relies on when it drains commands.
  EXPECT_FALSE(receiver.try_recv());
}

// The controller outlives the receiver, as a view's handler might outlive the shell. Both kinds of
// command then return an error instead of vanishing silently.
TEST(ShellCommandsTest, SendingAfterTheShellIsGoneFailsAndDropsTheCallbackUncalled) {
  std::optional<HostController> controller;
  {
    // The receiver dies at the end of this block, which closes the channel while the moved sender
    // lives on in the controller.
    auto [sender, receiver] = brastel_dom::util::unbounded_channel<UiCommand>();
    controller.emplace(std::move(sender), nullptr);
  }
  int calls = 0;
  auto callback = std::make_shared<const std::function<void(GuestLoadState)>>([&calls](GuestLoadState) { ++calls; });
  // A weak pointer sees whether the callback was freed without keeping it alive. The strong
  // pointer is moved into the call below, so nothing in the test holds it afterwards.
  const std::weak_ptr<const std::function<void(GuestLoadState)>> watch = callback;
  const auto sent = controller->send_load("/guests/a.wasm", std::move(callback));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "shell host is unavailable: sending on a closed channel");
  EXPECT_EQ(controller->stop().error(), "shell host is unavailable: sending on a closed channel");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(watch.expired()) << "the command and its callback are dropped";
}

// Letter case is ignored, but the whole value must match: a space, a line break, an extra letter
// or a byte that is not valid UTF-8 means Closed, as does an absent value.
TEST(DeveloperHubTest, ModeFromTheEnvironment) {
  const std::vector<std::pair<std::optional<std::string_view>, DeveloperToolsMode>> cases{
      {std::nullopt, DeveloperToolsMode::Closed}, {"hud", DeveloperToolsMode::Hud},
      {"HUD", DeveloperToolsMode::Hud},           {"Panel", DeveloperToolsMode::Panel},
      {" hud", DeveloperToolsMode::Closed},       {"huds", DeveloperToolsMode::Closed},
      {"", DeveloperToolsMode::Closed},           {"panel\n", DeveloperToolsMode::Closed},
      {"h\xffud", DeveloperToolsMode::Closed},
  };
  for (const auto& [value, mode] : cases) {
    EXPECT_EQ(devtools::mode_from_environment(value), mode) << (value ? std::string(*value) : "(absent)");
  }
  // A byte that stands for no mode is read as Closed, so the conversion has an answer for
  // unexpected values.
  EXPECT_EQ(devtools::mode_from_byte(7), DeveloperToolsMode::Closed);
}

// A second registration replaces the first. The callback must run after the hub's lock is
// released, because a callback may call the hub again.
TEST(DeveloperHubTest, InvalidateCallsOnlyTheLatestCallbackOutsideItsLock) {
  const DeveloperHub hub = DeveloperHub::with_launcher(false);
  hub.invalidate();  // nothing registered: nothing happens
  int first = 0, second = 0;
  hub.register_invalidator(std::make_shared<const std::function<void()>>([&first] { ++first; }));
  hub.register_invalidator(std::make_shared<const std::function<void()>>([&second, &hub] {
    ++second;
    // The condition stops the recursion after one nested call, so the outer `invalidate` below
    // leaves `second` at 2.
    if (second == 1) hub.invalidate();  // re-entering the hub from the callback must not deadlock
  }));
  hub.invalidate();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 2);
  hub.open_panel();
  EXPECT_EQ(hub.mode(), DeveloperToolsMode::Panel);
  EXPECT_EQ(second, 3);
}

// Figures that describe the guest go back to empty or 0 when it stops, while the process's CPU and
// memory figures still hold, since the shell runs on.
TEST(DeveloperHubTest, StoppingTheGuestClearsGuestFiguresButKeepsProcessFigures) {
  const DeveloperHub hub = DeveloperHub::with_launcher(false);
  int invalidations = 0;
  hub.register_invalidator(std::make_shared<const std::function<void()>>([&invalidations] { ++invalidations; }));
  // The hub starts with no guest running, so this changes nothing and must not cause a render.
  hub.set_app_running(false);
  EXPECT_EQ(invalidations, 0) << "no change, no invalidation";
  EXPECT_EQ(hub.diagnostics().guest_name, "");
  EXPECT_FALSE(hub.diagnostics().process_metrics_available);

  devtools::DeveloperMetricsSnapshot figures;
  figures.guest_name = "orbit.wasm";
  figures.runtime_name = "kessmir";
  figures.process_cpu_percent = 12.5;
  figures.process_memory_bytes = 1 << 20;
  figures.process_metrics_available = true;
  figures.host_frame_p95_ms = 4;
  figures.shell_overhead_p95_ms = 1;
  figures.guest_frame_p95_ms = 3;
  figures.guest_memory_bytes = 65536;
  figures.compile_ms = 20;
  figures.instantiate_ms = 2;
  figures.display_fps = 60;
  figures.guest_cpu_throughput_fps = 300;
  hub.publish(figures);
  hub.set_app_running(true);
  EXPECT_TRUE(hub.snapshot().app_running);
  hub.set_app_running(false);
  const auto s = hub.snapshot();
  EXPECT_EQ(s.guest_name, "");
  EXPECT_EQ(s.runtime_name, "");
  EXPECT_EQ(s.display_fps, 0u);
  EXPECT_EQ(s.guest_cpu_throughput_fps, 0u);
  // One check for five figures: as times they are not negative, so the sum is 0 when each one is.
  EXPECT_EQ(s.compile_ms + s.instantiate_ms + s.host_frame_p95_ms + s.shell_overhead_p95_ms + s.guest_frame_p95_ms, 0);
  EXPECT_EQ(s.guest_memory_bytes, 0u);
  EXPECT_EQ(s.process_cpu_percent, 12.5);
  EXPECT_EQ(s.process_memory_bytes, 1u << 20);
  EXPECT_TRUE(s.process_metrics_available);
  // One for `publish`, one for the guest's start and one for its stop.
  EXPECT_EQ(invalidations, 3);
}

// The 95th percentile is the sample at rank 0.95 * count, rounded up: 10.45 gives the 11th of 11,
// and 20 samples give the 19th. With 300 samples the window keeps the last 240 added, the values
// 240 down to 1, so the answer is 228 again.
TEST(ShellMetricsTest, PercentileIndexAndWindowLimit) {
  devtools::RollingMetric empty;
  // An empty window answers 0 rather than reading a sample that is not there.
  EXPECT_EQ(empty.percentile(), 0);
  for (const auto& [count, expected] : std::vector<std::pair<int, double>>{{11, 11}, {20, 19}, {240, 228}, {300, 228}}) {
    devtools::RollingMetric window;
    // Added in descending order, so the sort matters; past 240 the oldest (largest) samples go.
    for (int i = count; i >= 1; --i) window.add(i);
    EXPECT_EQ(window.percentile(), expected) << count << " samples";
    EXPECT_EQ(window.size(), std::min<std::size_t>(count, 240));
  }
  // With two samples the rank is 1.9 rounded up to 2, the greatest. A fixed place for not-a-number
  // matters because a plain `<` gives it no consistent order, which sorting requires.
  devtools::RollingMetric with_nan;
  with_nan.add(std::numeric_limits<double>::quiet_NaN());
  with_nan.add(1);
  EXPECT_TRUE(std::isnan(with_nan.percentile())) << "not-a-number sorts above every number";
}

// Milliseconds of 0 or less count as missing, values below 1 get two decimals and others one.
// Bytes move to the next unit at 1024, not 1000, so 1023 is still in bytes; gigabytes get two
// decimals.
TEST(ShellMetricsTest, Formats) {
  const std::vector<std::pair<double, std::string>> ms{{0, "--"}, {-1, "--"}, {0.25, "0.25 ms"}, {16.66, "16.7 ms"},
                                                       {1, "1.0 ms"}};
  for (const auto& [value, text] : ms) EXPECT_EQ(devtools::format_metric_ms(value), text);
  const std::vector<std::pair<std::uint64_t, std::string>> bytes{
      {0, "--"}, {999, "999 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1572864, "1.5 MB"}, {3221225472ull, "3.00 GB"}};
  for (const auto& [value, text] : bytes) EXPECT_EQ(devtools::format_metric_bytes(value), text);
}

// A collector on a clock the test moves.
struct ClockedCollector {
  // Declared before the collector, whose clock reads it. That clock holds a pointer to this
  // struct, so a copy's collector would go on reading the original's time.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 100s;
  devtools::ShellMetricsCollector collector{[this] { return now; }};
};

// Walks one collector through closed tools, opening, a second of frames, a reset and closing. The
// steps depend on each other, since the clock and the number of snapshots carry on from one to the
// next.
TEST(ShellMetricsTest, MeasuresOnlyWhileTheToolsAreVisible) {
  const DeveloperHub hub = DeveloperHub::with_launcher(false);
  int published = 0;
  hub.register_invalidator(std::make_shared<const std::function<void()>>([&published] { ++published; }));
  ClockedCollector c;
  auto& collector = c.collector;
  collector.follow_hub(hub);
  collector.record_guest_frame(5);
  collector.finish_frame(10ms, 0, hub);
  EXPECT_TRUE(collector.host_frame_ms.empty()) << "closed tools measure nothing";
  EXPECT_TRUE(collector.guest_frame_ms.empty());
  EXPECT_EQ(published, 0);

  // Writes the mode directly instead of through the hub's methods, which would invalidate and so
  // add to `published`; the counter then stands for snapshots alone.
  hub.inner().mode.store(1);
  collector.activate_game("orbit.wasm", pontrel::RuntimeKind::Kessmir, 20, 3);
  collector.follow_hub(hub);
  EXPECT_TRUE(collector.active);
  ASSERT_TRUE(collector.process_sampler.has_value());
  // A frame shorter than the guest's (clock noise) adds an overhead of 0.
  collector.record_guest_frame(4);
  // Host time less guest time would be 3 - 4 = -1 ms here, which is recorded as 0.
  collector.finish_frame(3ms, 65536, hub);
  EXPECT_EQ(published, 1) << "the first frame after the opening publishes at once";
  auto s = hub.snapshot();
  EXPECT_EQ(s.guest_name, "orbit.wasm");
  EXPECT_EQ(s.runtime_name, "kessmir");
  EXPECT_EQ(s.compile_ms, 20);
  EXPECT_EQ(s.host_frame_p95_ms, 3);
  EXPECT_EQ(s.shell_overhead_p95_ms, 0);
  // 1000 / 4 = 250. The 5 ms frame recorded while the tools were closed must not count: with it
  // the mean would be 4.5 ms and the figure 222.
  EXPECT_EQ(s.guest_cpu_throughput_fps, 250u) << "a mean guest frame of 4 ms";
  EXPECT_EQ(s.display_fps, 0u) << "no figure before a whole second";
  EXPECT_FALSE(s.process_metrics_available) << "no process sample before half a second";
  EXPECT_EQ(s.guest_memory_bytes, 65536u);

  const auto sixtieth = std::chrono::duration_cast<std::chrono::steady_clock::duration>(1s) / 60;
  // 59 steps of a sixtieth come to about 0.983 s, deliberately just short of the second that the
  // frame rate needs.
  for (int frame = 0; frame < 59; ++frame) {
    c.now += sixtieth;
    collector.follow_hub(hub);
    collector.finish_frame(2ms, 65536, hub);
  }
  EXPECT_EQ(collector.display_fps, 0u);
  // Brings the time to 1.003 s. With the opening frame, the 59 of the loop and this one, 61 frames
  // / 1.003 s is 60.8, rounded to 61.
  c.now += 20ms;
  collector.finish_frame(2ms, 65536, hub);
  EXPECT_EQ(collector.display_fps, 61u) << "61 frames in 1.003 s";
  // Another fifth of a second makes a new snapshot due, so the hub receives the frame rate worked
  // out above and the process figures.
  c.now += 200ms;
  collector.finish_frame(2ms, 65536, hub);
  s = hub.snapshot();
  EXPECT_EQ(s.display_fps, 61u);
  EXPECT_TRUE(s.process_metrics_available);
  EXPECT_GT(s.process_memory_bytes, 0u);
  // About 1.2 s have passed: the snapshot at the opening and at most six more, one per 200 ms.
  EXPECT_LE(published, 7) << "at most five snapshots a second";

  // Reset samples: the figures start over, the guest's names and times stay.
  hub.inner().reset_requested.store(true);
  // The request is a flag that the collector takes and clears when it follows the hub, so one
  // click resets once.
  collector.follow_hub(hub);
  EXPECT_FALSE(hub.inner().reset_requested.load());
  EXPECT_TRUE(collector.host_frame_ms.empty());
  EXPECT_EQ(collector.display_fps, 0u);
  EXPECT_EQ(collector.guest_name, "orbit.wasm");
  EXPECT_EQ(collector.compile_ms, 20);

  // Closing and a waiting reset arrive together. The flag has to be cleared here as well, or it
  // would linger until the tools are opened again.
  hub.inner().mode.store(0);
  hub.inner().reset_requested.store(true);
  collector.follow_hub(hub);
  EXPECT_FALSE(collector.active);
  EXPECT_FALSE(collector.process_sampler.has_value());
  EXPECT_FALSE(hub.inner().reset_requested.load()) << "closing the tools clears a pending reset";
}

// The measuring runs inside each frame, so it must not disturb what it measures by allocating. The
// counting `operator new` at the top of the file checks this.
TEST(ShellMetricsTest, FramesAddTheirSamplesWithoutAllocating) {
  const DeveloperHub hub = DeveloperHub::with_launcher(false);
  hub.inner().mode.store(2);
  ClockedCollector c;
  auto& collector = c.collector;
  collector.activate_game("orbit.wasm", pontrel::RuntimeKind::Kessmir, 20, 3);
  collector.follow_hub(hub);
  // Done before counting starts. The test's clock does not move afterwards, so no further snapshot
  // falls due during the loop.
  collector.finish_frame(3ms, 0, hub);  // publishes its snapshot, which may allocate

  // Three times round every window, with no snapshot due: no frame allocates.
  allocation_count::allocations = 0;
  // Turned on after the counter is zeroed, so the count covers the loop alone.
  allocation_count::counting = true;
  for (int frame = 0; frame < 3 * 240; ++frame) {
    collector.follow_hub(hub);
    // Guest times cycle through 1 to 7 ms, so the mean depends on exactly which frames the window
    // kept.
    collector.record_guest_frame(1.0 + frame % 7);
    collector.finish_frame(std::chrono::microseconds(2000 + frame), 65536, hub);
  }
  // Turned off before the checks, whose own allocations would otherwise be counted.
  allocation_count::counting = false;
  EXPECT_EQ(allocation_count::allocations.load(), 0);
  EXPECT_EQ(collector.host_frame_ms.size(), 240u);
  // The window holds the newest 240 frames: 2.480 ms to 2.719 ms, whose 95th percentile is the 228th.
  EXPECT_DOUBLE_EQ(collector.host_frame_ms.percentile(), 2.707);
  // Frames 480 to 719 remain: 34 full cycles of 28 ms make 952, and the last two frames add 5 and
  // 6, which gives 963.
  EXPECT_DOUBLE_EQ(collector.guest_frame_ms.mean(), 963.0 / 240) << "the newest 240 guest frames";
}

// The share is the CPU seconds used since the last reading over the time passed. The static
// function is checked with made-up readings first, then the sampler with the real process.
TEST(ShellMetricsTest, ProcessSamplerMeasuresCpuAgainstItsLastReading) {
  using process_metrics::ProcessMetricsSampler;
  const auto at = std::chrono::steady_clock::time_point{} + 10s;
  // Without an earlier reading there is no interval to measure, so the result is 0.
  EXPECT_EQ(ProcessMetricsSampler::cpu_percent(std::nullopt, {1, 5, at}), 0);
  // Half a CPU second within two seconds is 25 percent.
  EXPECT_DOUBLE_EQ(ProcessMetricsSampler::cpu_percent(ProcessMetricsSampler::Reading{1, 1.0, at},
                                                      {1, 1.5, at + 2s}),
                   25);
  // CPU time that goes backwards gives 0 rather than a negative share.
  EXPECT_EQ(ProcessMetricsSampler::cpu_percent(ProcessMetricsSampler::Reading{1, 2.0, at}, {1, 1.0, at + 1s}), 0);
  // Two readings at the same instant would divide by zero; the result is 0 instead.
  EXPECT_EQ(ProcessMetricsSampler::cpu_percent(ProcessMetricsSampler::Reading{1, 1.0, at}, {1, 2.0, at}), 0);
  ASSERT_TRUE(process_metrics::memory_footprint_bytes());
  // The real figures differ from run to run, so the checks ask just that a sample is available and
  // its memory is not 0.
  auto sampler = ProcessMetricsSampler::primed();
  const auto sample = sampler.sample();
  EXPECT_TRUE(sample.available);
  EXPECT_GT(sample.memory_bytes, 0u);
}

// The area is what the window leaves below a band of 78, and a guest with a fixed surface is
// fitted into it and centred with its proportions kept.
TEST(GuestAreaTest, LetterboxAndViewport) {
  EXPECT_EQ(guest_area(1280, 800, 78, std::nullopt), (GuestArea{0, 78, 1280, 722}));
  // The scale is the smaller of 1280 / 800 = 1.6 and 722 / 600 = 1.203, so the height is filled,
  // the width is 962.67 and half of the remaining 317.33 lies on each side.
  const GuestArea four_by_three = guest_area(1280, 800, 78, SurfaceSize{800, 600});
  EXPECT_NEAR(four_by_three.x, 158.67f, 0.01f);
  EXPECT_EQ(four_by_three.y, 78);
  EXPECT_NEAR(four_by_three.width, 962.67f, 0.01f);
  EXPECT_EQ(four_by_three.height, 722);
  // Here the width limits: 1280 / 2000 = 0.64 gives a height of 320, and the rest of the 722 is
  // split above and below.
  const GuestArea wide = guest_area(1280, 800, 78, SurfaceSize{2000, 500});
  EXPECT_EQ(wide.width, 1280);
  EXPECT_EQ(wide.height, 320);
  EXPECT_EQ(wide.y, 78 + (722 - 320) / 2.0f);
  EXPECT_EQ(guest_area(100, 50, 78, std::nullopt).height, 1) << "no room below the band still leaves one pixel";

  // The viewport is in physical pixels, so the band is scaled by the DPI first: 1600 - 78 * 2 =
  // 1444.
  EXPECT_EQ(guest_viewport(2560, 1600, 2.0f, 78), (pontrel::Viewport{2560, 1444, 2.0f}));
  EXPECT_EQ(guest_viewport(1600, 1000, 1.25f, 78), (pontrel::Viewport{1600, 903, 1.25f})) << "902.5 rounds up";
  // The scaled band, 156, is taller than the window; the height stops at 1 instead of wrapping
  // below zero.
  EXPECT_EQ(guest_viewport(10, 10, 2.0f, 78), (pontrel::Viewport{10, 1, 2.0f}));
  const pontrel::Viewport zero_dpi = guest_viewport(800, 600, 0.0f, 78);
  EXPECT_EQ(zero_dpi.height, 600u) << "a DPI of 0 is raised to 2^-23 before the band is taken off";

  // The middle of the area maps to the middle of the 800-wide surface, and the band's lower edge
  // to the guest's row 0.
  const GuestPoint mapped = map_to_guest(four_by_three, SurfaceSize{800, 600}, four_by_three.x + four_by_three.width / 2, 78);
  EXPECT_NEAR(mapped.x, 400, 0.01);
  EXPECT_NEAR(mapped.y, 0, 0.01);
  // (0 - 158.67) / 962.67 * 800 is about -132, so the caller can tell that the pointer is outside.
  EXPECT_LT(map_to_guest(four_by_three, SurfaceSize{800, 600}, 0, 0).x, 0) << "outside the area is not clamped";
  EXPECT_EQ(round_pixels(1599.5), 1600u);
  EXPECT_EQ(round_pixels(900.4), 900u);
}

// The status line, with widths of 10 per character: one line of the text, cut to the width.
TEST(GuestAreaTest, TheStatusLineIsOneLineThatFitsTheWidth) {
  // Counts characters, not bytes, so a two-byte letter is 10 wide like the others and a cut at a
  // byte position would show up.
  const auto measure = [](std::string_view text) { return 10.0f * static_cast<float>(kestrin_common::utf8_scalar_count(text)); };
  struct Case {
    std::string text;
    float width;
    std::string line;
  };
  // The ellipsis counts towards the width: at 60, five letters and the ellipsis fit exactly. In
  // "abc def" at 50 the cut would leave "abc " before the ellipsis, and the space is dropped.
  const std::vector<Case> cases = {
      {"Running a.wasm", 1000, "Running a.wasm"},
      {"Running a.wasm", 140, "Running a.wasm"},  // exactly as wide
      // Line breaks, tabs and the other controls draw nothing on one line: each is a space.
      {"trapped: unreachable\n    at f\r\n\tg\x1b\x7fh\u0085i\u2028j", 1000, "trapped: unreachable     at f   g  h i j"},
      {"stopped: done\n", 1000, "stopped: done"},  // not off centre by a trailing break
      {"abcdefghij", 60, "abcde\u2026"},
      {"abc def", 50, "abc\u2026"},      // no space before the ellipsis
      {"\u00e9\u00e9\u00e9\u00e9\u00e9", 30, "\u00e9\u00e9\u2026"},  // cut between characters
      {"abc", 5, ""},                     // not even the ellipsis fits
  };
  for (const auto& c : cases) {
    const std::string line = status_line(c.text, c.width, measure);
    EXPECT_EQ(line, c.line) << c.text << " in " << c.width;
    // Holds for the empty line too, which measures 0 and is the answer when the width is below
    // that of the ellipsis.
    EXPECT_LE(measure(line), c.width) << c.text;
  }
}

// Covers the translation from the window library's key, modifier and button values to GLFW's
// numbers. Keys and buttons without a counterpart give no value.
TEST(InputBridgeTest, KeyCodesModifiersAndButtons) {
  // Pairs of window code and GLFW code. Printable codes pass unchanged, and several pairs mark the
  // ends of runs with a constant offset, such as 0xFFBE to 290 and 0xFFC9 to 301, both 11 apart.
  // Code 257 gives nothing although it is a GLFW result: the input is not taken as already
  // translated.
  const std::vector<std::pair<std::uint16_t, std::optional<std::int32_t>>> keys{
      {65, 65},       {32, 32},       {96, 96},       {256, std::nullopt}, {257, std::nullopt}, {511, std::nullopt},
      {0xFF04, std::nullopt}, {64797, 283}, {0xFF08, 259}, {0xFF0D, 257}, {0xFF1B, 256}, {0xFF51, 263},
      {0xFF8D, 335},  {0xFFB0, 320},  {0xFFB9, 329},  {0xFFBD, 336},       {0xFFBE, 290},       {0xFFC9, 301},
      {0xFFD6, 314},  {0xFFE1, 340},  {0xFFEC, 347},  {0xFFFF, 261},       {0xFF67, 348},
  };
  for (const auto& [window, glfw] : keys) EXPECT_EQ(input_bridge::glfw_key_code(window), glfw) << window;
  // Shift 1, alt 4 and logo 8 add up to 13; control is 2.
  EXPECT_EQ(input_bridge::glfw_modifier_bits({.shift = true, .ctrl = false, .alt = true, .logo = true}), 13);
  EXPECT_EQ(input_bridge::glfw_modifier_bits({.ctrl = true}), 2);
  using tarnel::event::MouseButton;
  // Right is 1 and middle is 2 in GLFW, which is not the left-to-right order of the buttons.
  EXPECT_EQ(input_bridge::glfw_button(MouseButton::Left), 0);
  EXPECT_EQ(input_bridge::glfw_button(MouseButton::Right), 1);
  EXPECT_EQ(input_bridge::glfw_button(MouseButton::Middle), 2);
  EXPECT_EQ(input_bridge::glfw_button(MouseButton::Unknown), std::nullopt);
}

}  // namespace

#include "quarvell/product_view_functions.h"

namespace {

// An unset field leaves the choice to the engine, so a default added to the configuration by
// mistake fails here.
TEST(ProductViewFunctionsTest, DocumentConfigLeavesEverythingButTheFontsToTheEngine) {
  const brastel_dom::document::DocumentConfig config = quarvell::document_config();
  EXPECT_FALSE(config.base_url);
  EXPECT_FALSE(config.ua_stylesheets);
  EXPECT_FALSE(config.viewport);
  EXPECT_FALSE(config.media_type);
  // One check for the four providers: a single one that is set makes it fail.
  EXPECT_FALSE(config.net_provider || config.navigation_provider || config.shell_provider ||
               config.html_parser_provider);
  EXPECT_TRUE(config.font_ctx) << "the system fonts with the embedded Bullet font";
}

// 0.4 becomes 0 and 0.5 becomes 1, so a side can round down to nothing.
TEST(ProductViewFunctionsTest, ViewSizeRoundsEachSideHalvesAwayFromZero) {
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(quarvell::view_size({1599.5f, 900.4f}), (Size{1600, 900}));
  EXPECT_EQ(quarvell::view_size({0.4f, 0.5f}), (Size{0, 1}));
  // Negative sizes and not-a-number must be caught before the conversion, since turning them into
  // an unsigned integer is undefined in C++.
  EXPECT_EQ(quarvell::view_size({-3.0f, std::nanf("")}), (Size{0, 0})) << "nothing to draw into";
}

// The parts of the window a frame draws again: rectangles that cover each pixel once.
TEST(FrameRegion, RectanglesAreCutApartAndJoinedWithoutOverlap) {
  using quarvell::PixelRect;
  // The right and bottom edges are exclusive, so the area is the plain product of the differences.
  // Overlapping rectangles count their shared pixels twice, which makes the sum too large.
  const auto pixels = [](const std::vector<PixelRect>& rects) {
    long long sum = 0;
    for (const PixelRect& r : rects) sum += static_cast<long long>(r.x1 - r.x0) * (r.y1 - r.y0);
    return sum;
  };
  // Tells how many rectangles hold a pixel: 0 is a gap, and 2 or more an overlap.
  const auto covers = [](const std::vector<PixelRect>& rects, int x, int y) {
    int times = 0;
    for (const PixelRect& r : rects) times += x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
    return times;
  };
  // The band and the guest's area tile the window, meeting at row 20. The `hud` box straddles that
  // line, with 10 rows in the band and 20 in the guest's area.
  const PixelRect window{0, 0, 100, 80}, band{0, 0, 100, 20}, guest{0, 20, 100, 80}, hud{70, 10, 95, 40};

  // Around a hole: what is left, in at most four pieces.
  EXPECT_EQ(quarvell::subtract(window, guest), (std::vector<PixelRect>{band}));
  EXPECT_EQ(pixels(quarvell::subtract(window, {40, 30, 60, 50})), 100 * 80 - 20 * 20);
  // A hole that misses the rectangle leaves it whole, in one piece.
  EXPECT_EQ(quarvell::subtract(band, {0, 50, 10, 60}), (std::vector<PixelRect>{band}));
  // A hole that covers the rectangle leaves no pieces, not an empty rectangle.
  EXPECT_TRUE(quarvell::subtract(hud, window).empty());

  // The guest's area and a box of the view that overlaps it and the band: each pixel once.
  const std::vector<PixelRect> joined = quarvell::disjoint_union(std::vector{hud}, std::vector{guest});
  // The guest's 6000 pixels and the 25 x 10 part of the box above it; the other 500 pixels of the
  // box lie in the guest's area and must not be added again.
  EXPECT_EQ(pixels(joined), 100 * 60 + 25 * 10);
  // Samples one pixel in three each way; the exact area above guards the pixels in between.
  for (int y = 0; y < 80; y += 3) {
    for (int x = 0; x < 100; x += 3) {
      const bool in = (x >= 70 && x < 95 && y >= 10 && y < 40) || y >= 20;
      EXPECT_EQ(covers(joined, x, y), in ? 1 : 0) << x << "," << y;
    }
  }
  // Where the view's picture lies within them.
  EXPECT_EQ(pixels(quarvell::intersections(joined, std::vector{band})), 25 * 10);
  // The two touch along row 20 but share no pixel, so the result is empty and holds no rectangle
  // of height 0.
  EXPECT_TRUE(quarvell::intersections(std::vector{guest}, std::vector{band}).empty());
}

}  // namespace
