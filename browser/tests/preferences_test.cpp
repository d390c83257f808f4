/*
 * Runs the preference store against real files below a temporary folder and checks what it loads,
 * what it writes and how it words its errors. Tests put a file or an obstacle in place, open a
 * store, change it, then compare its snapshot with the text on disk or with a second store opened
 * on the same path. Opening only reads; the folder and file appear with the first change. A change
 * takes effect in memory even when saving it fails, and copies of a store see each other's
 * changes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrin_browser/preferences/persistence_tasks.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/read_file.h"

namespace {

using namespace kestrin_browser::preferences;
namespace fs = std::filesystem;

// Gives each test an empty folder and removes it afterwards. SetUp creates only the outer folder,
// so the "state" folder below it is missing until a test or the store makes it.
class PreferencesTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("kestrin-preferences-" + std::to_string(::getpid()));
  fs::path file = dir / "state" / "preferences.json";
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
  // the statement, before a store opens the path.
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // Turns the outcome into text, so an unexpected success shows up as "opened" in the comparison
  // instead of ending the test.
  std::string open_error() {
    const auto store = PreferenceStore::open(file);
    return store ? "opened" : display_text(store.error());
  }
};

TEST_F(PreferencesTest, AMissingFileGivesTheDefaultsAndTheFirstChangeCreatesIt) {
  auto store = PreferenceStore::open(file).value();
  EXPECT_EQ(store.snapshot(), BrowserPreferences{});
  EXPECT_EQ(store.snapshot().cache_limit_bytes, 4294967296u);
  // Opening a missing file must leave the disk untouched, including the parent folder.
  EXPECT_FALSE(fs::exists(file.parent_path()));

  ASSERT_TRUE(store.record_open("orbit-garden", 1000));
  // The returned value is the new state: true means the id is now a favourite.
  ASSERT_TRUE(store.toggle_favourite("zeta").value());
  ASSERT_TRUE(store.toggle_favourite("alpha").value());
  // Pins the exact bytes: two-space indent, fixed key order and no line break at the end. "zeta"
  // was added first, yet "alpha" comes first because favourites are a sorted set.
  EXPECT_EQ(kestrin_common::read_file(file).value(),
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"favourites\": [\n"
            "    \"alpha\",\n"
            "    \"zeta\"\n"
            "  ],\n"
            "  \"recents\": [\n"
            "    {\n"
            "      \"experienceId\": \"orbit-garden\",\n"
            "      \"openedAtUnixMs\": 1000\n"
            "    }\n"
            "  ],\n"
            "  \"cacheLimitBytes\": 4294967296\n"
            "}");
  // The temporary file beside the target must be gone once a save has succeeded.
  EXPECT_FALSE(fs::exists(kestrin_common::sibling_temporary_path(file)));
  EXPECT_EQ(PreferenceStore::open(file).value().snapshot(), store.snapshot());
}

TEST_F(PreferencesTest, ReadsWhatTheFileHoldsAndRefusesWhatItCannotUse) {
  // The repeated "b" collapses in the set, the unknown key "x" is ignored, and the absent recents
  // give an empty list.
  write(R"({"schemaVersion":1,"cacheLimitBytes":5,"favourites":["b","a","b"],"x":{}})");
  auto prefs = PreferenceStore::open(file).value().snapshot();
  EXPECT_EQ(prefs.favourites, (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(prefs.recents.empty());
  EXPECT_EQ(prefs.cache_limit_bytes, 5u);

  // The array form goes by position: schema version 1, no favourites, two recents, cache limit 7.
  // One list may mix recents written as arrays with recents written as objects.
  write(R"([1, [], [["a", 2], {"experienceId": "b", "openedAtUnixMs": 1}], 7])");
  prefs = PreferenceStore::open(file).value().snapshot();
  EXPECT_EQ(prefs.recents, (std::vector<RecentExperience>{{"a", 2}, {"b", 1}}));

  // Each pair holds a file's text and the full message expected for it. Errors inside a list also
  // name the element, as in "at recents[0]".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"schemaVersion":2,"cacheLimitBytes":5})", "unsupported preference schema: 2"},
      {R"({"schemaVersion":1})", "invalid browser preferences: missing field `cacheLimitBytes`"},
      {R"({"cacheLimitBytes":1})", "invalid browser preferences: missing field `schemaVersion`"},
      {R"({"schemaVersion":1,"cacheLimitBytes":1,"cacheLimitBytes":2})",
       "invalid browser preferences: duplicate field `cacheLimitBytes`"},
      {R"([1, []])", "invalid browser preferences: invalid length 2, expected struct BrowserPreferences with 4 elements"},
      {R"({"schemaVersion":1,"cacheLimitBytes":1,"recents":[["a"]]})",
       "invalid browser preferences: invalid length 1, expected struct RecentExperience with 2 elements at recents[0]"},
      {R"({"schemaVersion":1,"cacheLimitBytes":1,"recents":[7]})",
       "invalid browser preferences: invalid type: integer `7`, expected struct RecentExperience at recents[0]"},
      {"[]", "invalid browser preferences: invalid length 0, expected struct BrowserPreferences with 4 elements"},
      {"7", "invalid browser preferences: invalid type: integer `7`, expected struct BrowserPreferences"},
  };
  for (const auto& [text, message] : cases) {
    write(text);
    EXPECT_EQ(open_error(), message) << text;
  }
  // Broken syntax is held only to the prefix; the wording after it is left open.
  write("{");
  EXPECT_TRUE(open_error().starts_with("invalid browser preferences: ")) << open_error();

  // The regular file has to go first, because a folder cannot be created at a path that a file
  // occupies.
  fs::remove(file);
  fs::create_directories(file);  // a folder where the file should be
  EXPECT_EQ(open_error(), "preference I/O failed for " + file.string() + ": Is a directory");
  fs::remove(file);
  std::ofstream(file.parent_path() / "plain") << "x";
  // Redirects the fixture's path for open_error. The new path is still inside dir, so TearDown
  // cleans it up.
  file = file.parent_path() / "plain" / "preferences.json";  // a file where a folder should be
  EXPECT_EQ(open_error(), "preference I/O failed for " + file.string() + ": Not a directory");
}

TEST_F(PreferencesTest, RecentsMoveToTheFrontAndStopAtTwenty) {
  std::string recents;
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  // Builds the elements e0 to e29, with a comma before each one but the first, to exceed the limit
  // of 20.
  for (int i = 0; i < 30; ++i) recents += (i ? "," : "") + std::string(R"({"experienceId":"e)") + std::to_string(i) + R"(","openedAtUnixMs":1})";
#pragma GCC diagnostic pop
  write(R"({"schemaVersion":1,"cacheLimitBytes":1,"recents":[)" + recents + "]}");
  auto store = PreferenceStore::open(file).value();
  EXPECT_EQ(store.snapshot().recents.size(), 30u);  // not trimmed on load
  // Recording trims the list: 30 loaded entries and the new one make 31, of which the first 20
  // stay.
  ASSERT_TRUE(store.record_open("new", 9));
  EXPECT_EQ(store.snapshot().recents.size(), 20u);
  EXPECT_EQ(store.snapshot().recents.front(), (RecentExperience{"new", 9}));

  BrowserPreferences prefs;
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  // Opens x0 to x20, which is 21 ids and so one more than the list keeps.
  for (int i = 0; i < 21; ++i) prefs.record_open("x" + std::to_string(i), static_cast<std::uint64_t>(i));
#pragma GCC diagnostic pop
  EXPECT_EQ(prefs.recents.size(), 20u);
  EXPECT_EQ(prefs.recents.front().experience_id, "x20");
  EXPECT_EQ(prefs.recents.back().experience_id, "x1");  // x0, the first opened, is gone

  // x5 is already in the list, so it moves to the front with its new time and leaves no second
  // entry behind.
  prefs.record_open("x5", 100);
  EXPECT_EQ(prefs.recents.front(), (RecentExperience{"x5", 100}));
  EXPECT_EQ(std::ranges::count(prefs.recents, std::string("x5"), &RecentExperience::experience_id), 1);
}

TEST_F(PreferencesTest, FavouritesToggleAndStoresWithoutFileNeverFail) {
  // Without a path there is nothing to write, so changes succeed in memory alone.
  auto store = PreferenceStore::in_memory();
  EXPECT_EQ(store.path(), std::nullopt);
  EXPECT_TRUE(store.toggle_favourite("orbit").value());
  EXPECT_FALSE(store.toggle_favourite("orbit").value());
  EXPECT_TRUE(store.snapshot().favourites.empty());
  EXPECT_TRUE(store.record_open("orbit", 1));

  // Copies share the preferences.
  auto copy = store;
  ASSERT_TRUE(copy.toggle_favourite("shared").value());
  EXPECT_TRUE(store.snapshot().favourites.contains("shared"));
}

TEST_F(PreferencesTest, AFailedWriteKeepsTheChangeInMemory) {
  // The folder does not exist when the store opens; a file then takes its place.
  auto store = PreferenceStore::open(dir / "not-a-folder" / "preferences.json").value();
  // A plain file now has the folder's name, so the store can no longer create the folder when it
  // saves.
  std::ofstream(dir / "not-a-folder") << "x";
  const auto result = store.record_open("orbit", 5);
  ASSERT_FALSE(result);
  EXPECT_TRUE(display_text(result.error()).starts_with("preference I/O failed for " + (dir / "not-a-folder").string()))
      << display_text(result.error());
  // The change was applied before the save failed and is not rolled back.
  EXPECT_EQ(store.snapshot().recents.size(), 1u);

  // A folder in the temporary file's place: the write of the temporary file fails.
  fs::create_directories(kestrin_common::sibling_temporary_path(file));
  // Opening still succeeds, because the preferences file itself is merely missing; only the
  // temporary path is occupied.
  auto blocked = PreferenceStore::open(file).value();
  const auto toggled = blocked.toggle_favourite("orbit");
  ASSERT_FALSE(toggled);
  // The message names the temporary path, where the write failed, and not the final one.
  EXPECT_TRUE(display_text(toggled.error())
                  .starts_with("preference I/O failed for " + kestrin_common::sibling_temporary_path(file).string()));
  EXPECT_TRUE(blocked.snapshot().favourites.contains("orbit"));
}

TEST_F(PreferencesTest, PersistenceTasksWriteFromOtherThreadsAndReportFailures) {
  auto store = PreferenceStore::open(file).value();
  std::vector<std::thread> pool;
  // Starts one thread per job. The threads are kept in pool because destroying a std::thread that
  // is still joinable ends the program.
  const BlockingRunner on_thread = [&](std::move_only_function<void()> job) { pool.emplace_back(std::move(job)); };
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  for (int i = 0; i < 8; ++i) spawn_recent_persistence(on_thread, store, "e" + std::to_string(i), 10);
#pragma GCC diagnostic pop
  spawn_favourite_persistence(on_thread, store, "fav");
  // Joining first makes sure that all nine jobs have finished before the file is read.
  for (auto& thread : pool) thread.join();
  const auto on_disk = PreferenceStore::open(file).value().snapshot();
  // Saves that overlap must not let an older state land last, or the file would lack a change that
  // memory holds.
  EXPECT_EQ(on_disk, store.snapshot());
  EXPECT_EQ(on_disk.recents.size(), 8u);
  EXPECT_TRUE(on_disk.favourites.contains("fav"));

  auto failing = PreferenceStore::open(dir / "blocked" / "p.json").value();
  std::ofstream(dir / "blocked") << "x";
  ::testing::internal::CaptureStderr();
  // Nothing is joined here: run_inline has to complete the job before it returns, so that its
  // message falls within the capture.
  spawn_recent_persistence(run_inline, failing, "orbit", 1);
  spawn_favourite_persistence(run_inline, failing, "orbit");
  const auto lines = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("could not persist browser recent: preference I/O failed for "), std::string::npos) << lines;
  EXPECT_NE(lines.find("could not persist browser favourite: preference I/O failed for "), std::string::npos);
}

TEST(PreferenceStore, OpenDefaultUsesThePerUserStateFolder) {
  const auto dir = fs::temp_directory_path() / ("kestrin-xdg-" + std::to_string(::getpid()));
  // The variable applies to the whole process, so the test unsets it again at the end.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  auto store = PreferenceStore::open_default().value();
  EXPECT_EQ(store.path(), dir / "Kestrin" / "Browser" / "preferences.json");
  ASSERT_TRUE(store.record_open("orbit", 1));
  EXPECT_TRUE(fs::exists(dir / "Kestrin" / "Browser" / "preferences.json"));
  fs::remove_all(dir);
  unsetenv("XDG_CONFIG_HOME");
}

TEST(PreferenceError, DisplayTexts) {
  EXPECT_EQ(display_text(PreferenceError{PreferenceError::NoPlatformDirectory{}}),
            "platform configuration directory is unavailable");
}

}  // namespace
