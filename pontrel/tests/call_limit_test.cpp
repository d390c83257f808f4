// A guest call that runs past the call limit is stopped from the watchdog's thread, which ends the
// guest; the calls before it, and the next guest, run as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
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
      {"start_hangs", "failed to instantiate wasm module: The experience stopped responding and was ended: the start "
                       "function ran for more than 0.3 s"},
      {"hangs_in_init", "The experience stopped responding and was ended: mavik_init ran for more than 0.3 s"},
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

// The failure a call reported, if it failed.
template <typename T>
std::optional<std::string> failure_of(const std::expected<T, std::string>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST_F(CallLimit, ARunningGuestIsEndedByTheFirstCallThatRunsTooLong) {
  using Ime = tarnel::event::ImeEvent;
  struct Case {
    const char* guest;
    const char* looping;  // the export that never returns
    // Makes the call that never returns; what it reported.
    std::function<std::optional<std::string>(pontrel::Game&)> call;
    bool reports = true;  // pointer and key input report nothing
  };
  const Case cases[] = {
      {"hangs_in_frame", "mavik_frame",
       [](pontrel::Game& game) {
         for (int frame = 1; frame <= 2; ++frame) EXPECT_EQ(game.frame(), pontrel::GuestFrame::from_value(-1));
         return failure_of(game.frame());
       }},
      {"hangs_in_key_down", "mavik_key_down",
       [](pontrel::Game& game) {
         game.key_down(65, 0, 0);
         return std::optional<std::string>();
       },
       false},
      {"hangs_in_resize", "mavik_resize",
       [](pontrel::Game& game) { return failure_of(game.resize(pontrel::Viewport::make(32, 32, 1.0f))); }},
      {"hangs_in_text", "mavik_text_input", [](pontrel::Game& game) { return failure_of(game.text_input("h\u00e9")); }},
      {"hangs_in_text", "on_clipboard_paste",
       [](pontrel::Game& game) { return failure_of(game.clipboard_paste("pasted")); }},
      {"hangs_in_text", "mavik_ime_enabled",
       [](pontrel::Game& game) { return failure_of(game.ime_event({Ime::Enabled{}})); }},
      {"hangs_in_text", "mavik_ime_preedit",
       [](pontrel::Game& game) {
         return failure_of(game.ime_event({Ime::Preedit{"ka", std::pair<std::size_t, std::size_t>{1, 2}}}));
       }},
      {"hangs_in_text", "mavik_text_input",
       [](pontrel::Game& game) { return failure_of(game.ime_event({Ime::Commit{"x"}})); }},
      // The allocator that places a delivered text is guest code too.
      {"allocator_hangs", "allocate_vec_u8",
       [](pontrel::Game& game) { return failure_of(game.text_input("text")); }},
  };
  for (const Case& c : cases) {
    const std::string text =
        "The experience stopped responding and was ended: " + std::string(c.looping) + " ran for more than 0.3 s";
    auto game = load_guest(c.guest, viewport, limit);
    ASSERT_TRUE(game) << game.error();
    EXPECT_EQ(game->stopped_responding(), std::nullopt);
    std::string log;
    std::optional<std::string> reported;
    const auto took = timed([&] { log = stderr_of([&] { reported = c.call(*game); }); });
    EXPECT_NE(log.find("[game log] looping in "), std::string::npos) << c.looping << ": the guest did loop\n" << log;
    expect_stopped_at_the_limit(took, c.looping);
    EXPECT_EQ(game->stopped_responding(), std::optional<std::string>(text));
    EXPECT_EQ(reported, c.reports ? std::optional<std::string>(text) : std::nullopt) << c.looping;

    // Every later call fails at once with the same text, and no guest code runs.
    const auto later = timed([&] {
      const auto frame = game->frame();
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), text);
      game->key_down(65, 0, 0);
      game->mouse_motion(1, 2);
      const auto resized = game->resize(pontrel::Viewport::make(16, 16, 1.0f));
      ASSERT_FALSE(resized);
      EXPECT_EQ(resized.error(), text);
    });
    EXPECT_LT(later, limit) << c.looping;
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
