// A guest call that runs past the call limit is stopped from the watchdog's thread, which ends the
// guest; the calls before it, and the next guest, run as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "guest_harness.h"

namespace {

using namespace pontrel_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto limit = 300ms;
const pontrel::Viewport viewport = pontrel::Viewport::make(64, 64, 1.0f);

// How long `f` took.
Clock::duration timed(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return Clock::now() - start;
}

// A stopped call ran for the limit, and not much longer: the watchdog sleeps until the deadline.
void expect_stopped_at_the_limit(Clock::duration took, const std::string& what) {
  EXPECT_GE(took, limit - 10ms) << what;
  EXPECT_LT(took, limit + 1s) << what;
}

class CallLimit : public GlTest {};

TEST_F(CallLimit, ALoadWhoseGuestCodeNeverReturnsFailsAfterTheLimit) {
  const std::pair<const char*, const char*> cases[] = {
      {"start_hangs", "failed to instantiate wasm module: the start function stopped responding and was ended after 0.3 s"},
      {"hangs_in_init", "mavik_init stopped responding and was ended after 0.3 s"},
  };
  for (const auto& [guest, text] : cases) {
    std::expected<pontrel::Game, std::string> game = std::unexpected("not loaded");
    expect_stopped_at_the_limit(timed([&] { game = load_guest(guest, viewport, limit); }), guest);
    ASSERT_FALSE(game) << guest;
    EXPECT_EQ(game.error(), text);
  }
  // The isolate runs the next guest as if nothing had happened.
  auto next = load_guest("hangs_in_frame", viewport, limit);
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->frame());
}

TEST_F(CallLimit, ARunningGuestIsEndedByTheFirstCallThatRunsTooLong) {
  struct Case {
    const char* guest;
    std::function<void(pontrel::Game&)> call;  // the call that never returns
    const char* text;
  };
  const Case cases[] = {
      {"hangs_in_frame",
       [](pontrel::Game& game) {
         for (int frame = 1; frame <= 2; ++frame) ASSERT_EQ(game.frame(), pontrel::GuestFrame::from_value(-1));
         const auto third = game.frame();
         ASSERT_FALSE(third);
         EXPECT_EQ(third.error(), "mavik_frame stopped responding and was ended after 0.3 s");
       },
       "mavik_frame stopped responding and was ended after 0.3 s"},
      // Input callbacks report nothing; the guest is ended all the same.
      {"hangs_in_key_down", [](pontrel::Game& game) { game.key_down(65, 0, 0); },
       "mavik_key_down stopped responding and was ended after 0.3 s"},
      {"hangs_in_resize",
       [](pontrel::Game& game) {
         const auto resized = game.resize(pontrel::Viewport::make(32, 32, 1.0f));
         ASSERT_FALSE(resized);
         EXPECT_EQ(resized.error(), "mavik_resize stopped responding and was ended after 0.3 s");
       },
       "mavik_resize stopped responding and was ended after 0.3 s"},
  };
  for (const Case& c : cases) {
    auto game = load_guest(c.guest, viewport, limit);
    ASSERT_TRUE(game) << game.error();
    EXPECT_EQ(game->stopped_responding(), std::nullopt);
    std::string log;
    const auto took = timed([&] { log = stderr_of([&] { c.call(*game); }); });
    EXPECT_NE(log.find("[game log] looping in "), std::string::npos) << c.guest << ": the guest did loop\n" << log;
    expect_stopped_at_the_limit(took, c.guest);
    EXPECT_EQ(game->stopped_responding(), std::optional<std::string>(c.text));

    // Every later call fails at once with the same text, and no guest code runs.
    const auto later = timed([&] {
      const auto frame = game->frame();
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), c.text);
      game->key_down(65, 0, 0);
      game->mouse_motion(1, 2);
      const auto resized = game->resize(pontrel::Viewport::make(16, 16, 1.0f));
      ASSERT_FALSE(resized);
      EXPECT_EQ(resized.error(), c.text);
    });
    EXPECT_LT(later, limit) << c.guest;
    game->shutdown();
  }
}

TEST_F(CallLimit, TheLimitHoldsForEachCallNotForTheirSum) {
  // Five frames of 0.3 s each under a limit of 1 s.
  auto game = load_guest("busy_frames", viewport, 1s);
  ASSERT_TRUE(game) << game.error();
  for (int frame = 0; frame < 5; ++frame) ASSERT_TRUE(game->frame()) << "frame " << frame;
  EXPECT_EQ(game->stopped_responding(), std::nullopt);
}

}  // namespace
