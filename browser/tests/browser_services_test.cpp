/*
 * Exercises the services behind the browser window: turning typed text into an address, setting up
 * delivery from environment variables, and carrying preference changes to disk. A change is
 * visible in the snapshot signal as soon as the call returns, while the store is compared only
 * after the persistence queue has been drained or destroyed. The fixture passes its folders
 * through the process environment, so its tests share global state and cannot run side by side in
 * one process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kestrin_browser/ui/browser_services.h"
#include "loopback_https_server.h"
#include "test_signing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kestrin_browser;

// Builds two bundled entries with fixed ids and titles. create() returns a result that can fail,
// and value() throws if it holds an error, so a bad fixture cannot pass unnoticed.
library::BrowserLibrary sample_library() {
  std::vector<library::PublishedExperience> entries;
  for (auto [id, title] : {std::pair{"orbit-garden", "Orbit Garden"}, std::pair{"paper-boats", "Paper Boats"}}) {
    library::PublishedExperience entry;
    entry.id = id;
    entry.title = title;
    entry.source.value = library::ExperienceSource::Bundled{"/nowhere.wasm"};
    entries.push_back(std::move(entry));
  }
  return library::BrowserLibrary::create(std::move(entries)).value();
}

TEST(ResolveBrowserAddress, StartPageExperiencesAndNames) {
  const auto library = sample_library();
  struct Case {
    std::string text;
    std::optional<std::string> expected;  // the address text, none for nothing
  };
  // Start page names are matched without regard to case or surrounding blanks. Experience names
  // tolerate a space or underscore where the id has a hyphen, so "Orbit_Garden" gives
  // orbit-garden. A well-formed address still resolves to nothing when its id is not in the
  // library.
  const std::vector<Case> cases = {
      {"  HOME \t", "kestrin://start"},
      {"Start", "kestrin://start"},
      {"kestrin://START", "kestrin://start"},
      {"kestrin://experience/orbit-garden", "kestrin://experience/orbit-garden"},
      {"kestrin://experience/not-published", std::nullopt},
      {"paper boats", "kestrin://experience/paper-boats"},
      {"Orbit_Garden", "kestrin://experience/orbit-garden"},
      {"nothing at all", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto resolved = ui::resolve_browser_address(library, c.text);
    EXPECT_EQ(resolved ? std::optional(resolved->to_string()) : std::nullopt, c.expected) << c.text;
  }
}

class BrowserServicesTest : public ::testing::Test {
 protected:
  // All six variables are cleared before two are set, so values from the shell that started the
  // tests cannot change the outcome.
  void SetUp() override {
    folder_ = kestrin_browser::testing::fresh_temp_folder("kestrin-services");
    for (const char* name : {"KESTRIN_BROWSER_CATALOG_URL", "KESTRIN_BROWSER_CATALOG_PATH", "KESTRIN_BROWSER_STATE_DIR",
                             "KESTRIN_BROWSER_CACHE_DIR", "KESTRIN_BROWSER_CLIENT_ID", "KESTRIN_BROWSER_ENTITLEMENTS"}) {
      ::unsetenv(name);
    }
    ::setenv("KESTRIN_BROWSER_STATE_DIR", (folder_ / "state").c_str(), 1);
    ::setenv("KESTRIN_BROWSER_CACHE_DIR", (folder_ / "cache").c_str(), 1);
  }
  // Also clears the catalog variables that a single test may set, since they would otherwise stay
  // in the environment for the next test.
  void TearDown() override {
    ::unsetenv("KESTRIN_BROWSER_STATE_DIR");
    ::unsetenv("KESTRIN_BROWSER_CACHE_DIR");
    ::unsetenv("KESTRIN_BROWSER_CATALOG_URL");
    ::unsetenv("KESTRIN_BROWSER_CATALOG_PATH");
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

TEST_F(BrowserServicesTest, ConfigurationFailureFallsBackToBundledWithANotice) {
  ::setenv("KESTRIN_BROWSER_CATALOG_URL", "https://catalog.example.test/native-releases/browser/catalog.json", 1);
  ::setenv("KESTRIN_BROWSER_CATALOG_PATH", "/tmp/catalog.json", 1);
  // With both catalog variables set the configuration is contradictory. The call still returns a
  // usable setup and reports the problem through the notice.
  const auto setup = ui::browser_delivery(sample_library(), {});
  EXPECT_EQ(setup.notice,
            "Browser configuration error: set only one of KESTRIN_BROWSER_CATALOG_URL or KESTRIN_BROWSER_CATALOG_PATH");
  EXPECT_EQ(setup.delivery.catalog(), nullptr);
  // The cache folder from the environment is honoured even though the catalog settings were
  // rejected.
  EXPECT_EQ(setup.delivery.cache()->root(), folder_ / "cache");
  EXPECT_TRUE(setup.delivery.cache()->keyring().empty());
  EXPECT_NE(setup.delivery.library().get("orbit-garden"), nullptr);
}

TEST_F(BrowserServicesTest, PreferenceChangesReachTheFileInTheOrderTheChromeMadeThem) {
  auto runtime = sarvo::Runtime::create({.worker_threads = 2}).value();
  auto store = ui::browser_preferences();
  EXPECT_EQ(store.path(), folder_ / "state" / "preferences.json");
  // Declared after the runtime and the store, so it is destroyed while both still exist.
  ui::PreferencePersistence persistence(runtime.handle());
  zembra::Signal<preferences::BrowserPreferences> snapshot(store.snapshot());
  // Quick changes, as a user clicking through tiles makes them: each job would find an idle pool
  // thread of its own, so only one queue keeps them in order.
  for (int round = 0; round < 40; ++round) {
    ui::note_browser_open(snapshot, store, "experience-" + std::to_string(round % 7), persistence);
    if (round % 3 == 0) ui::toggle_browser_favourite(snapshot, store, "experience-" + std::to_string(round % 5), persistence);
  }
  // Toggled twice: as it was.
  ui::toggle_browser_favourite(snapshot, store, "orbit-garden", persistence);
  ui::toggle_browser_favourite(snapshot, store, "orbit-garden", persistence);
  EXPECT_FALSE(snapshot.peek().favourites.contains("orbit-garden"));
  // Rounds 33 to 39 give the remainders 5, 6, 0, 1, 2, 3, 4, so repeated opens collapse into seven
  // entries with the newest in front.
  ASSERT_EQ(snapshot.peek().recents.size(), 7u);
  EXPECT_EQ(snapshot.peek().recents.front().experience_id, "experience-4");  // round 39

  // The store and the file may lag behind the signal until the queue is empty, so the comparisons
  // below must wait for this.
  persistence.wait_idle();
  EXPECT_EQ(store.snapshot(), snapshot.peek());
  // Opening the file again proves what was written, not merely what the first store object holds
  // in memory.
  auto reopened = preferences::PreferenceStore::open(folder_ / "state" / "preferences.json").value();
  EXPECT_EQ(reopened.snapshot(), snapshot.peek());
}

TEST_F(BrowserServicesTest, ChangesQueuedWhenTheRuntimeHasGoneAreStillWritten) {
  auto store = ui::browser_preferences();
  zembra::Signal<preferences::BrowserPreferences> snapshot(store.snapshot());
  {
    auto runtime = sarvo::Runtime::create({.worker_threads = 1}).value();
    ui::PreferencePersistence persistence(runtime.handle());
    // The queue keeps the handle of the first runtime, so the change below is queued with no live
    // pool behind it.
    runtime = sarvo::Runtime::create({.worker_threads = 1}).value();  // the first one shuts down
    ui::note_browser_open(snapshot, store, "paper-boats", persistence);
  }
  // No wait_idle call is needed here: the queue left scope at the brace above, and its pending
  // change must be in the store by then.
  EXPECT_EQ(store.snapshot(), snapshot.peek());
  EXPECT_EQ(preferences::PreferenceStore::open(folder_ / "state" / "preferences.json").value().snapshot(), snapshot.peek());
}

TEST(BrowserServices, AStoreWithoutAFileChangesTheChromeAndPrintsNothing) {
  auto runtime = sarvo::Runtime::create({.worker_threads = 1}).value();
  auto store = preferences::PreferenceStore::in_memory();
  ui::PreferencePersistence persistence(runtime.handle());
  zembra::Signal<preferences::BrowserPreferences> snapshot(store.snapshot());
  ::testing::internal::CaptureStderr();
  ui::toggle_browser_favourite(snapshot, store, "orbit-garden", persistence);
  ui::note_browser_open(snapshot, store, "orbit-garden", persistence);
  ui::note_browser_open(snapshot, store, "orbit-garden", persistence);
  persistence.wait_idle();
  // Read only after wait_idle, so a message printed by a worker thread would be captured too.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(snapshot.peek().favourites.contains("orbit-garden"));
  ASSERT_EQ(snapshot.peek().recents.size(), 1u);  // opened twice: one entry, the later time
  EXPECT_EQ(store.snapshot(), snapshot.peek());
}

}  // namespace
