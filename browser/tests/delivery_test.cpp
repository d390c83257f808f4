/*
 * Opens experiences through a delivery and refreshes catalogs, checking the result together with
 * the install states reported on the way. An entry goes through prepare, which runs the delivery
 * task on the fixture's runtime and records its progress, and state_indices reduces that record to
 * a comparable list. The cache, the loopback server and the scratch folders are shared through the
 * fixture, so a test sets up what is already installed or saved, registers its routes, starts the
 * server and then runs. The catalog fixture adds a signing key and a repository whose saved copy
 * on disk links one step to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "cache_fixture.h"
#include "kestrin_browser/delivery/browser_delivery.h"
#include "loopback_https_server.h"
#include "sarvo/runtime.h"
#include "test_signing.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_browser;
using cache::InstallState;
using delivery::BrowserDelivery;
using delivery::PreparedExperience;
using kestrin_browser::testing::CacheFixture;
using kestrin_browser::testing::HttpsTestEnvironment;
using kestrin_browser::testing::LoopbackHttpsServer;
using kestrin_browser::testing::read_text;
using kestrin_browser::testing::signed_manifest;
using kestrin_browser::testing::valid_manifest;
using kestrin_browser::testing::write_file;

struct Prepared {
  // The optional is there so that a Prepared can exist before the task has finished. After run it
  // is filled, so result->has_value() asks the inner expected whether the open succeeded.
  std::optional<std::expected<PreparedExperience, std::string>> result;
  std::vector<InstallState> states;
};

// The delivery and the entry are taken by value, so the coroutine frame owns them across the
// suspension and run may pass temporaries.
sarvo::Task<Prepared> prepare(BrowserDelivery delivery, library::PublishedExperience entry) {
  Prepared out;
  // The vector is shared between this frame and the callback handed to the task, so the callback
  // stays valid wherever the task keeps it. It is emptied into the result only after the await,
  // when the open has finished.
  auto states = std::make_shared<std::vector<InstallState>>();
  cache::ProgressCallback progress = [states](InstallState state) { states->push_back(std::move(state)); };
  out.result = co_await delivery::delivery_task(std::move(entry), std::move(delivery), std::move(progress));
  out.states = std::move(*states);
  co_return out;
}

// Download progress may arrive any number of times, so a run of downloading states counts once: 0,
// 1, 1, 1, 2, 3 becomes 0, 1, 2, 3. Repeats of other states are kept, so a stage reported twice
// fails the comparison.
std::vector<std::size_t> state_indices(const std::vector<InstallState>& states) {
  std::vector<std::size_t> out;
  for (const auto& state : states) {
    const auto index = state.value.index();
    if (index == 1 && !out.empty() && out.back() == 1) continue;
    out.push_back(index);
  }
  return out;
}
// These are positions in InstallState's variant and have to follow the order of its alternatives;
// reordering those changes what the expected lists mean.
constexpr std::size_t checking = 0, downloading = 1, verifying = 2, installed = 3, failed = 4;

class DeliveryTest : public CacheFixture {
 protected:
  // The server is created here but not started, since tests need its URLs for their manifests and
  // add routes first. Each test that expects an answer calls start itself.
  void SetUp() override {
    CacheFixture::SetUp();
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 2}).value());
    server_.emplace(env_.certificates());
  }
  void TearDown() override {
    cache_.reset();  // its client's kept-alive connections go with it
    runtime_.reset();
    server_.reset();
    CacheFixture::TearDown();
  }

  // The delivery uses the fixture's own cache, so a release that a test installs directly is
  // visible to the next run.
  [[nodiscard]] BrowserDelivery delivery() const { return BrowserDelivery::bundled_only({}, cache_); }
  Prepared run(const library::PublishedExperience& entry) { return runtime_->block_on(prepare(delivery(), entry)).value(); }
  // A bundled entry carries just a path, with no manifest, which is why the opened result has no
  // version.
  static library::PublishedExperience bundled_entry(const fs::path& path) {
    library::PublishedExperience entry;
    entry.id = "shipped";
    entry.title = "Shipped Demo";
    entry.source.value = library::ExperienceSource::Bundled{path};
    return entry;
  }

  HttpsTestEnvironment env_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<LoopbackHttpsServer> server_;
};

TEST_F(DeliveryTest, BundledEntryOpensFromItsFileWithoutStates) {
  write_file(root_.parent_path() / "shipped.wasm", "wasm");
  auto present = run(bundled_entry(root_.parent_path() / "shipped.wasm"));
  ASSERT_TRUE(present.result->has_value());
  EXPECT_EQ((*present.result)->path, root_.parent_path() / "shipped.wasm");
  EXPECT_FALSE((*present.result)->version.has_value());
  EXPECT_TRUE(present.states.empty());

  // The message uses the entry's title, not its id "shipped", and a missing bundled file is as
  // silent about states as a present one.
  auto missing = run(bundled_entry(root_.parent_path() / "gone.wasm"));
  ASSERT_FALSE(missing.result->has_value());
  EXPECT_EQ(missing.result->error(), "Shipped Demo is not installed");
  EXPECT_TRUE(missing.states.empty());
}

TEST_F(DeliveryTest, InstalledCurrentReleaseNeedsNoNetwork) {
  const auto a = artifact("orbit", "1.0.0", 500, server_->url("/orbit.wasm"));
  server_->start();
  ASSERT_TRUE(install(*cache_, a, 10).has_value());
  auto opened = run(library::remote_experience(a.manifest, std::nullopt));
  ASSERT_TRUE(opened.result->has_value());
  EXPECT_EQ((*opened.result)->path, cache_->artifact_path(a.manifest));
  EXPECT_EQ((*opened.result)->version, "1.0.0");
  EXPECT_EQ(state_indices(opened.states), (std::vector<std::size_t>{checking, installed}));
  EXPECT_FALSE(std::get<InstallState::Installed>(opened.states.back().value).downloaded);
  // The count of zero shows that the installed file was accepted without asking the server, even
  // though it was running and the URL pointed at it.
  EXPECT_EQ(server_->requests("/orbit.wasm"), 0u);
}

TEST_F(DeliveryTest, FailedDownloadFallsBackToTheOlderReleaseAndNamesItsVersion) {
  const auto older = artifact("orbit", "1.0.0", 500, server_->url("/old.wasm"), 1);
  const auto newer = artifact("orbit", "2.0.0", 700, server_->url("/new.wasm"), 2);
  // The newer release is answered with 404, so the only way for the open to succeed is the older
  // release installed below.
  server_->routes().Get("/new.wasm", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server_->start();
  ASSERT_TRUE(install(*cache_, older, 10).has_value());

  auto opened = run(library::remote_experience(newer.manifest, std::nullopt));
  ASSERT_TRUE(opened.result->has_value()) << opened.result->error();
  EXPECT_EQ((*opened.result)->path, cache_->artifact_path(older.manifest));
  EXPECT_EQ((*opened.result)->version, "1.0.0");
  // The failure is reported although the open succeeds in the end. No downloading state comes
  // before it, because the 404 is rejected before any body progress is reported.
  EXPECT_EQ(state_indices(opened.states), (std::vector<std::size_t>{checking, failed, installed}));
  const auto& failure = std::get<InstallState::Failed>(opened.states[1].value);
  EXPECT_TRUE(failure.message.starts_with("artifact download failed: HTTP status 404"));
  EXPECT_TRUE(failure.retryable);
  const auto& fallback = std::get<InstallState::Installed>(opened.states.back().value);
  EXPECT_EQ(fallback.path, cache_->artifact_path(older.manifest));
  EXPECT_EQ(fallback.version, "1.0.0");
  // The fallback was already on disk, so it must not be announced as a fresh download.
  EXPECT_FALSE(fallback.downloaded);
}

TEST_F(DeliveryTest, LocalSchemeEntryOpensItsShippedFileAfterChecking) {
  const auto a = artifact("shipped", "1.0.0", 100, "kestrin-local://shipped.wasm");
  write_file(root_.parent_path() / "shipped.wasm", "wasm");
  auto opened = run(library::remote_experience(a.manifest, root_.parent_path() / "shipped.wasm"));
  ASSERT_TRUE(opened.result->has_value());
  EXPECT_EQ((*opened.result)->path, root_.parent_path() / "shipped.wasm");
  // The shipped file is handed out after the check alone: no installed state follows, since
  // nothing was put into the cache.
  EXPECT_EQ(state_indices(opened.states), (std::vector<std::size_t>{checking}));

  // With neither a shipped path nor an installed release, the local scheme is treated as a
  // download URL and fails the HTTPS rule.
  auto without = run(library::remote_experience(a.manifest, std::nullopt));
  ASSERT_FALSE(without.result->has_value());
  EXPECT_EQ(without.result->error(), "remote artifact URL must use HTTPS: kestrin-local://shipped.wasm");
}

TEST_F(DeliveryTest, FailuresBeforeTheFetchReportNoFailedState) {
  // A release whose URL is not https is never fetched: the installed older release is handed out.
  const auto older = artifact("orbit", "1.0.0", 500);
  const auto local = artifact("orbit", "2.0.0", 700, "kestrin-local://orbit.wasm", 2);
  ASSERT_TRUE(install(*cache_, older, 10).has_value());
  auto opened = run(library::remote_experience(local.manifest, std::nullopt));
  ASSERT_TRUE(opened.result->has_value()) << opened.result->error();
  EXPECT_EQ((*opened.result)->path, cache_->artifact_path(older.manifest));
  // Compare this with the 404 case: there the failed state sits between these two, while here the
  // URL is turned down before a fetch begins, so the fallback follows the check directly.
  EXPECT_EQ(state_indices(opened.states), (std::vector<std::size_t>{checking, installed}));
  EXPECT_FALSE(std::get<InstallState::Installed>(opened.states.back().value).downloaded);

  // A cache that cannot be listed fails the status check and the offline lookup alike, and that
  // failure ends the open even though the shipped file exists.
  fs::remove_all(root_);
  write_file(root_, "a file where the cache folder should be");
  write_file(root_.parent_path() / "shipped.wasm", "wasm");
  auto unlisted = run(library::remote_experience(local.manifest, root_.parent_path() / "shipped.wasm"));
  ASSERT_FALSE(unlisted.result->has_value());
  // The root is now a regular file, so listing it fails with the system's "Not a directory" text,
  // which the message carries along with the path.
  EXPECT_EQ(unlisted.result->error(), "cache I/O failed for " + root_.string() + ": Not a directory");
  EXPECT_EQ(state_indices(unlisted.states), (std::vector<std::size_t>{checking}));
}

TEST_F(DeliveryTest, FreshDownloadReportsEveryStage) {
  const auto a = artifact("orbit", "3.0.0", 300000, server_->url("/orbit.wasm"));
  // The handler captures the artifact by reference, which works because it lives until the end of
  // the test, after the download is done.
  server_->routes().Get("/orbit.wasm", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(a.bytes, "application/wasm");
  });
  server_->start();
  auto opened = run(library::remote_experience(a.manifest, std::nullopt));
  ASSERT_TRUE(opened.result->has_value()) << opened.result->error();
  // The 300000-byte body may be reported in several steps; state_indices folds them into the
  // single downloading entry expected here.
  EXPECT_EQ(state_indices(opened.states), (std::vector<std::size_t>{checking, downloading, verifying, installed}));
  EXPECT_TRUE(std::get<InstallState::Installed>(opened.states.back().value).downloaded);
  EXPECT_EQ(read_text((*opened.result)->path), a.bytes);
}

TEST_F(DeliveryTest, CacheIndexJobCleansPartsAndListsInstalledIds) {
  const auto a = artifact("orbit", "1.0.0", 100);
  ASSERT_TRUE(install(*cache_, a, 1).has_value());
  // The partial file lies under an id with no finished release, so one call shows both effects:
  // "other" is absent from the returned ids and its leftover is deleted.
  write_file(root_ / "other" / "1.0.0-aaaaaaaaaaaa.part", "half");
  auto ids = delivery::cache_index_job(delivery());
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(*ids, std::set<std::string>{"orbit"});
  EXPECT_FALSE(fs::exists(root_ / "other" / "1.0.0-aaaaaaaaaaaa.part"));
}

// The catalog refresh against the loopback endpoint and the repository's cached copy.
class CatalogRefreshTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    // Envelopes are signed with this same key under this same id, so the repository accepts them;
    // both must change together.
    keyring_.insert("catalog-key", key_.public_key());
  }
  // Each call makes a new repository object over one path. They share nothing but the file and the
  // keys, so a copy stored by a refresh is seen by the next call, and a test can seed or damage
  // it.
  [[nodiscard]] catalog::CatalogRepository repository() const {
    return catalog::CatalogRepository(root_.parent_path() / "state" / "catalog.json", keyring_);
  }
  [[nodiscard]] BrowserDelivery with_source(configuration::CatalogSource source) const {
    return BrowserDelivery::with_catalog({}, {}, std::move(source), repository(), cache_);
  }
  [[nodiscard]] BrowserDelivery remote(std::string url) const {
    return with_source(configuration::CatalogSource{configuration::CatalogSource::Remote{std::move(url)}});
  }
  // The result has two levels: an error text when the refresh fails, and an empty optional when
  // there was no catalog source to refresh. Tests therefore check the outer value before they look
  // into the inner one.
  std::expected<std::optional<delivery::CatalogRefresh>, std::string> refresh(BrowserDelivery d) {
    auto result = runtime_->block_on(delivery::refresh_task(std::move(d))).value();
    if (!result) return std::unexpected(display_text(result.error()));
    return std::move(*result);
  }
  [[nodiscard]] std::string envelope(std::uint64_t revision) const {
    return signed_manifest(valid_manifest(revision), "catalog-key", key_);
  }
  void serve_catalog(std::string bytes) {
    // The bytes are moved into the handler, which then owns them for as long as the server keeps
    // the route.
    server_->routes().Get("/native-releases/browser/catalog.json", [bytes = std::move(bytes)](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "application/json");
    });
  }

  catalog::CatalogKeyring keyring_;
};

TEST_F(CatalogRefreshTest, WithoutCatalogSourceNothingHappens) {
  auto result = refresh(delivery());
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
  // Without a source the refresh must not even create the folder of the saved catalog.
  EXPECT_FALSE(fs::exists(root_.parent_path() / "state"));
}

TEST_F(CatalogRefreshTest, FreshCatalogBuildsTheLibrary) {
  serve_catalog(envelope(5));
  server_->start();
  auto result = refresh(remote(server_->url("/native-releases/browser/catalog.json")));
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_TRUE(result->has_value());
  EXPECT_FALSE((*result)->from_cache);
  EXPECT_FALSE((*result)->fallback_reason.has_value());
  ASSERT_NE((*result)->library.get("orbit-garden"), nullptr);
}

TEST_F(CatalogRefreshTest, OfflineOrRolledBackFallsBackToTheVerifiedCache) {
  // Revision 8 is saved first and the server offers revision 3, so the first refresh lacks a
  // connection and the second gets a properly signed but older catalog.
  ASSERT_TRUE(repository().accept_remote(envelope(8)).has_value());
  serve_catalog(envelope(3));
  server_->start();

  // Port 1 on the loopback address is expected to refuse the connection, which stands for being
  // offline without leaving the machine.
  auto offline = refresh(remote("https://127.0.0.1:1/native-releases/browser/catalog.json"));
  ASSERT_TRUE(offline.has_value()) << offline.error();
  EXPECT_TRUE((*offline)->from_cache);
  EXPECT_TRUE((*offline)->fallback_reason->starts_with("catalog request failed: error sending the request for "));
  EXPECT_NE((*offline)->library.get("orbit-garden"), nullptr);

  auto rolled_back = refresh(remote(server_->url("/native-releases/browser/catalog.json")));
  ASSERT_TRUE(rolled_back.has_value()) << rolled_back.error();
  EXPECT_TRUE((*rolled_back)->from_cache);
  // Going from 8 back to 3 is refused despite the valid signature; the refresh still succeeds with
  // the saved copy and gives the refusal as its reason.
  EXPECT_EQ((*rolled_back)->fallback_reason, "catalog rollback rejected: cached revision 8, received 3");
}

TEST_F(CatalogRefreshTest, HardFailures) {
  ASSERT_TRUE(repository().accept_remote(envelope(1)).has_value());
  // A good copy of revision 1 is saved at this point, yet a plain HTTP address is an error and not
  // a reason to fall back.
  auto insecure = refresh(remote("http://127.0.0.1/native-releases/browser/catalog.json"));
  ASSERT_FALSE(insecure.has_value());
  EXPECT_EQ(insecure.error(), "catalog URL must use HTTPS: http://127.0.0.1/native-releases/browser/catalog.json");

  // Removing the saved copy leaves nothing to fall back to, so the same connection failure that
  // was a reason before is now the error itself.
  fs::remove(repository().path());
  auto nothing = refresh(remote("https://127.0.0.1:1/native-releases/browser/catalog.json"));
  ASSERT_FALSE(nothing.has_value());
  EXPECT_TRUE(nothing.error().starts_with("catalog request failed: ")) << nothing.error();
}

TEST_F(CatalogRefreshTest, LocalCatalogFileIsVerifiedAndStored) {
  const auto local = root_.parent_path() / "local-catalog.json";
  write_file(local, envelope(4));
  auto result = refresh(with_source(configuration::CatalogSource{configuration::CatalogSource::Local{local}}));
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE((*result)->from_cache);
  // The stored file equals the source byte for byte: the signed envelope is kept as received, so
  // it can be verified again when it is read.
  EXPECT_EQ(read_text(repository().path()), read_text(local));

  // A local file obeys the same revision rule as a remote one: 2 after 4 is a rollback, and the
  // saved copy is used.
  write_file(local, envelope(2));
  auto rolled_back = refresh(with_source(configuration::CatalogSource{configuration::CatalogSource::Local{local}}));
  ASSERT_TRUE(rolled_back.has_value());
  EXPECT_TRUE((*rolled_back)->from_cache);
  EXPECT_EQ((*rolled_back)->fallback_reason, "catalog rollback rejected: cached revision 4, received 2");
}

// The saved catalog's library, read without the network: only from a verified copy, and never for
// a source the refresh refuses outright; a damaged copy is an error with its reason.
TEST_F(CatalogRefreshTest, SavedLibraryComesFromTheVerifiedCopyOnly) {
  const std::string unreachable = "https://127.0.0.1:1/native-releases/browser/catalog.json";
  // True only when the call succeeded and yielded no library, which keeps "nothing saved" apart
  // from an error.
  const auto nothing = [](const auto& saved) { return saved.has_value() && !saved->has_value(); };
  EXPECT_TRUE(nothing(delivery().saved_library())) << "no catalog source";
  EXPECT_TRUE(nothing(remote(unreachable).saved_library())) << "nothing saved yet";
  ASSERT_TRUE(repository().accept_remote(envelope(6)).has_value());
  const auto saved = remote(unreachable).saved_library();
  ASSERT_TRUE(saved && *saved);
  EXPECT_NE((*saved)->get("orbit-garden"), nullptr);
  EXPECT_TRUE(nothing(remote("http://127.0.0.1/native-releases/browser/catalog.json").saved_library())) << "an insecure URL";
  // Dropping the first character of a valid envelope leaves a file that exists but cannot be
  // accepted, unlike the earlier case with no file.
  write_file(repository().path(), envelope(6).substr(1));
  const auto damaged = remote(unreachable).saved_library();
  ASSERT_FALSE(damaged.has_value()) << "a damaged copy";
  EXPECT_EQ(delivery::display_text(damaged.error()), catalog::display_text(repository().load_cached().error()));
}

}  // namespace
