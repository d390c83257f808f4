/*
 * Tests that equal texts share one interned copy, across threads too, and that the profiler
 * returns nested scopes in opening order with their depths. The recording switch is shared by the
 * process while records belong to a thread, so each profiler test first drains old records and
 * switches recording off before it checks its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "kestrin_common/atom.h"
#include "kestrin_common/profiler.h"

namespace {

using namespace kestrin_common;

TEST(Atom, EqualTextsShareOneInternedCopy) {
  const Atom a("input");
  const Atom b(std::string("in") + "put");
  EXPECT_EQ(a, b);
  // Equal addresses show that the text is stored once, not merely that two copies match.
  EXPECT_EQ(&a.str(), &b.str());
  EXPECT_NE(a, Atom("Input"));
  EXPECT_EQ(Atom(), Atom(""));
  EXPECT_TRUE(Atom().empty());
  EXPECT_EQ(a, std::string_view("input"));

  std::unordered_set<Atom> set{a, b, Atom("select")};
  // a and b collapse into one entry, which needs their hashes to agree as well.
  EXPECT_EQ(set.size(), 2u);
}

TEST(Atom, InterningFromManyThreadsGivesOneAtomPerText) {
  // Sized up front, so each thread fills only its own inner vector and no lock is needed.
  std::vector<std::vector<Atom>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) seen[t].emplace_back("name-" + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
}

TEST(Profiler, RecordsNestedScopesOnlyWhileEnabled) {
  (void)take_profile_records();
  { const ProfileScope off("ignored"); }
  EXPECT_TRUE(take_profile_records().empty());

  set_profiler_enabled(true);
  {
    const ProfileScope outer("resolve");
    { const ProfileScope inner("deferred tasks", [] { return std::string("3 tasks"); }); }
    { const ProfileScope second("layout"); }
  }
  set_profiler_enabled(false);

  const auto records = take_profile_records();
  ASSERT_EQ(records.size(), 3u);
  // The outer scope comes first although it closed last.
  EXPECT_EQ(records[0].name, "resolve");
  EXPECT_EQ(records[0].depth, 0u);
  EXPECT_EQ(records[1].name, "deferred tasks");
  EXPECT_EQ(records[1].data, "3 tasks");
  EXPECT_EQ(records[1].depth, 1u);
  EXPECT_EQ(records[2].depth, 1u);
  for (const auto& r : records) EXPECT_GE(r.duration.count(), 0);
  // The inner scopes ran one after the other inside the outer one, so their sum cannot exceed its
  // duration.
  EXPECT_GE(records[0].duration, records[1].duration + records[2].duration);
}

TEST(Profiler, TakingWhileAScopeIsOpenKeepsItUntilItCloses) {
  (void)take_profile_records();
  set_profiler_enabled(true);
  {
    const ProfileScope frame("frame");
    { const ProfileScope step("step"); }
    EXPECT_TRUE(take_profile_records().empty());  // "step" waits behind the open "frame"
  }
  set_profiler_enabled(false);
  const auto records = take_profile_records();
  // With "frame" closed, the second take releases it together with the "step" held back behind it.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "frame");
  EXPECT_GE(records[0].duration.count(), 0);
}

}  // namespace
