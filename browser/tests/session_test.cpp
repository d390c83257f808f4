/*
 * Checks the tab's address and state, and the tracker that allows one load at a time. The
 * tracker's begin returns a new generation for a load that should start, or nothing when the same
 * tab is already loading the same experience. Starting a different load aborts the previous one
 * through the handle that the caller attached after begin.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kestrin_browser/session/browser_load_tracker.h"
#include "kestrin_browser/session/browser_tab.h"

namespace {

using namespace kestrin_browser::session;

TEST(BrowserTab, AddressFollowsTheExperience) {
  auto tab = BrowserTab::with_id(3);
  EXPECT_EQ(tab.state, TabState::Idle);
  EXPECT_EQ(tab.address(), "kestrin://start");
  tab.open_experience("orbit-garden");
  EXPECT_EQ(tab.state, TabState::Foreground);
  EXPECT_EQ(tab.address(), "kestrin://experience/orbit-garden");
  tab.open_experience("deep-sea");
  EXPECT_EQ(tab.address(), "kestrin://experience/deep-sea");
  EXPECT_EQ(static_cast<int>(TabState::Background), 2);
}

TEST(BrowserTabDeathTest, AnInvalidIdIsABrokenInvariant) {
  auto tab = BrowserTab::with_id(1);
  tab.open_experience("Not Valid");
  // The statement runs in a child process, whose error output must contain this text.
  EXPECT_DEATH((void)tab.address(), "published experience id");
}

TEST(BrowserLoadTracker, OneLoadInFlightWithFreshGenerations) {
  BrowserLoadTracker tracker;
  int aborted = 0;
  const auto attach = [&] { tracker.abort_handle = AbortHandle([&] { ++aborted; }); };

  EXPECT_EQ(tracker.begin(1, "orbit"), 1u);
  attach();
  EXPECT_EQ(tracker.begin(1, "orbit"), std::nullopt);  // the same load keeps running
  EXPECT_EQ(aborted, 0);

  EXPECT_EQ(tracker.begin(2, "orbit"), 2u);  // another tab supersedes it
  EXPECT_EQ(aborted, 1);
  // begin also clears the handle, so the caller must attach one for the new load.
  EXPECT_FALSE(tracker.abort_handle);
  attach();
  EXPECT_EQ(tracker.begin(2, "deep-sea"), 3u);  // another experience too
  EXPECT_EQ(aborted, 2);
  EXPECT_EQ(tracker.experience_id, "deep-sea");
  EXPECT_EQ(tracker.tab, 2u);
  EXPECT_EQ(tracker.generation, 3u);

  tracker.experience_id.reset();  // the load finished
  EXPECT_EQ(tracker.begin(2, "deep-sea"), 4u);
  // No handle was attached for generation 3, so there was nothing to abort.
  EXPECT_EQ(aborted, 2);
}

TEST(BrowserLoadTracker, GenerationsWrapAroundPastZero) {
  BrowserLoadTracker tracker;
  tracker.next_generation = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(tracker.begin(1, "a"), std::numeric_limits<std::uint64_t>::max());
  // The counter wraps to 0 after the maximum; 0 is skipped and the next generation is 1.
  EXPECT_EQ(tracker.begin(1, "b"), 1u);
}

TEST(BrowserLoadTracker, DroppingTheTrackerDoesNotAbort) {
  int aborted = 0;
  {
    BrowserLoadTracker tracker;
    (void)tracker.begin(1, "a");
    // The handle is dropped with the tracker at the end of this block, without being called.
    tracker.abort_handle = AbortHandle([&] { ++aborted; });
  }
  EXPECT_EQ(aborted, 0);
}

}  // namespace
