/*
 * Runs the browser's background tasks for refreshing the catalog and indexing the cache, and
 * checks what they leave in the signals, on stderr and on disk. The tasks are polled on the test's
 * own thread by run(), while a runtime with two workers is entered for the work they hand over.
 * The catalog comes from a source chosen per test: a local signed file, an address that cannot
 * answer, one that is refused, or none. The signals start with values that make a change and a
 * lack of change tell apart.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "cache_fixture.h"
#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/ui/background_tasks.h"
#include "loopback_https_server.h"
#include "sarvo/local_executor.h"
#include "test_files.h"
#include "test_signing.h"

namespace {

namespace fs = std::filesystem;
namespace kt = kestrin_browser::testing;
using namespace std::chrono_literals;
using namespace kestrin_browser;

// The chrome's tasks, polled on this thread as the UI polls them, with the runtime entered.
class BackgroundTasksTest : public kt::CacheFixture {
 protected:
  void SetUp() override {
    CacheFixture::SetUp();
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 2}).value());
    // Enters the runtime on this thread, so tasks polled here can find it. The runtime must exist
    // first and, in TearDown, go last.
    guard_.emplace(runtime_->handle());
    keyring_.insert("catalog-key", catalog_key_.public_key());
  }
  void TearDown() override {
    guard_.reset();
    runtime_.reset();
    CacheFixture::TearDown();
  }

  // Polls in turns with short sleeps, which leave the runtime's workers time to finish what the
  // task waits for. A task that hangs fails the test after twenty seconds.
  void run(sarvo::Task<void> task) {
    sarvo::LocalExecutor executor;
    auto handle = executor.spawn(std::move(task));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!handle.is_finished() && std::chrono::steady_clock::now() < deadline) {
      executor.poll();
      std::this_thread::sleep_for(1ms);
    }
    // A fatal assertion leaves only this function, so the test body goes on to its own checks.
    ASSERT_TRUE(handle.is_finished());
  }

  [[nodiscard]] fs::path catalog_cache() const { return root_.parent_path() / "state" / "catalog.json"; }
  // Builds a new repository over the same file and keyring at each call. A catalog accepted
  // earlier through another repository is therefore found through the file.
  [[nodiscard]] delivery::BrowserDelivery with_source(configuration::CatalogSource source) const {
    return delivery::BrowserDelivery::with_catalog({}, {}, std::move(source), catalog::CatalogRepository(catalog_cache(), keyring_),
                                                   cache_);
  }
  [[nodiscard]] std::string envelope(std::uint64_t revision) const {
    auto manifest = kt::valid_manifest(revision);
    // Added before the signing, so the signature covers the icon. The digest is in capitals on
    // purpose: a test expects it back in lower case.
    manifest["experiences"][0]["icon"] = {{"url", "https://cdn.example.test/orbit.png"}, {"sizeBytes", 12}, {"sha256Hex", std::string(64, 'B')}};
    return kt::signed_manifest(manifest, "catalog-key", catalog_key_);
  }
  [[nodiscard]] media::BrowserMediaProvider media() const {
    return media::BrowserMediaProvider(runtime_->handle(), root_.parent_path() / "media", media::builtin_assets());
  }

  std::optional<sarvo::Runtime> runtime_;
  std::optional<sarvo::EnterGuard> guard_;
  kt::TestKey catalog_key_;
  catalog::CatalogKeyring keyring_;
  zembra::Signal<library::BrowserLibrary> library_state{library::BrowserLibrary()};
  // Starts with a text, because a test could not otherwise tell a cleared notice from one that was
  // never touched.
  zembra::Signal<std::optional<std::string>> notice{std::optional<std::string>("Browser configuration error: example")};
  zembra::Signal<bool> library_read{false};
};

TEST_F(BackgroundTasksTest, ARefreshedCatalogBecomesTheLibraryRegistersItsMediaAndClearsTheNotice) {
  const auto local = root_.parent_path() / "catalog-source.json";
  kt::write_file(local, envelope(4));
  auto provider = media();
  ::testing::internal::CaptureStderr();
  // The provider is a named variable here because it is asked afterwards which media the refresh
  // registered.
  run(ui::catalog_refresh_task(provider, with_source({configuration::CatalogSource::Local{local}}), library_state, notice, library_read));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(library_state.peek().get("orbit-garden"), nullptr);
  EXPECT_EQ(notice.peek(), std::nullopt);
  EXPECT_TRUE(library_read.peek());
  ASSERT_TRUE(provider.trusted("https://cdn.example.test/orbit.png").has_value());
  // The envelope spells the digest with 'B', so this also shows that the case is normalised on the
  // way.
  EXPECT_EQ(provider.trusted("https://cdn.example.test/orbit.png")->sha256_hex, std::string(64, 'b'));
}

TEST_F(BackgroundTasksTest, AnUnreachableEndpointUsesTheVerifiedCacheAndSaysWhy) {
  // Puts revision 6 into the cache file beforehand; the refresh has nothing else to fall back on.
  ASSERT_TRUE(catalog::CatalogRepository(catalog_cache(), keyring_).accept_remote(envelope(6)).has_value());
  ::testing::internal::CaptureStderr();
  run(ui::catalog_refresh_task(media(), with_source({configuration::CatalogSource::Remote{"https://127.0.0.1:1/catalog.json"}}),
                               library_state, notice, library_read));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Compares only the beginning, since the text after it is the reason the connection failed and
  // depends on the system.
  EXPECT_TRUE(printed.starts_with("browser loaded its verified catalog cache\n"
                                  "browser is using its verified catalog cache: catalog request failed: "))
      << printed;
  EXPECT_NE(library_state.peek().get("orbit-garden"), nullptr);
  // Falling back to the cache counts as a good refresh: the reason is printed but the user sees no
  // notice.
  EXPECT_EQ(notice.peek(), std::nullopt);
}

TEST_F(BackgroundTasksTest, AFailedRefreshKeepsTheLibraryAndShowsTheError) {
  ::testing::internal::CaptureStderr();
  // Plain HTTP is refused for its scheme, and no catalog was cached, so the refresh has no library
  // to offer.
  run(ui::catalog_refresh_task(media(), with_source({configuration::CatalogSource::Remote{"http://127.0.0.1/catalog.json"}}),
                               library_state, notice, library_read));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "browser catalog refresh failed; bundled catalog remains: catalog URL must use HTTPS: http://127.0.0.1/catalog.json\n");
  EXPECT_EQ(notice.peek(), "Could not refresh the catalog: catalog URL must use HTTPS: http://127.0.0.1/catalog.json");
  EXPECT_TRUE(library_state.peek().entries().empty());
  EXPECT_TRUE(library_read.peek()) << "a failed read also ends the wait: the empty library is the run's";

  // Without a catalog source nothing changes: the start-up notice stays.
  notice.set("Browser configuration error: example");
  // With no source the task must leave the notice alone, which is why the start-up text was put
  // back first.
  run(ui::catalog_refresh_task(media(), delivery::BrowserDelivery::bundled_only({}, cache_), library_state, notice, library_read));
  EXPECT_EQ(notice.peek(), "Browser configuration error: example");
}

TEST_F(BackgroundTasksTest, TheCacheIndexRemovesLeftoverDownloadsThenAddsInstalledReleases) {
  const auto installed = artifact("orbit", "1.0.0", 300);
  const auto interrupted = artifact("paper", "2.0.0", 300, "https://cdn.example.test/b.wasm", 2);
  ASSERT_TRUE(install(*cache_, installed, 10).has_value());
  // Stands for a download that broke off: a part file with no install running that would own it.
  kt::write_file(cache_->partial_path(interrupted.manifest), "half");
  // The id already present shows that the task adds to the set and does not replace it.
  zembra::Signal<std::set<std::string>> installed_ids(std::set<std::string>{"shipped"});
  run(ui::cache_index_task(delivery::BrowserDelivery::bundled_only({}, cache_), installed_ids));
  EXPECT_FALSE(fs::exists(cache_->partial_path(interrupted.manifest)));
  EXPECT_EQ(installed_ids.peek(), (std::set<std::string>{"orbit", "shipped"}));
}

}  // namespace
