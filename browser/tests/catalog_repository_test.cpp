/*
 * Checks how a catalog gets from a provider, through verification, into a cached file, and when
 * that file is served instead. Most repository tests first accept one signed envelope, then offer
 * a worse one or a provider error and look at the returned load and the bytes on disk. The
 * repository is built anew for each call, so the cache file carries the state between calls. The
 * provider tests cover the earlier step, reading bytes from a local file or from a loopback HTTPS
 * server under a size limit.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "kestrin_browser/catalog/catalog_providers.h"
#include "kestrin_browser/catalog/catalog_repository.h"
#include "loopback_https_server.h"
#include "sarvo/runtime.h"
#include "test_files.h"
#include "test_signing.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_browser::catalog;
using kestrin_browser::testing::fresh_temp_folder;
using kestrin_browser::testing::HttpsTestEnvironment;
using kestrin_browser::testing::LoopbackHttpsServer;
using kestrin_browser::testing::read_text;
using kestrin_browser::testing::signed_manifest;
using kestrin_browser::testing::TestKey;
using kestrin_browser::testing::valid_manifest;
using kestrin_browser::testing::write_file;


class CatalogRepositoryTest : public ::testing::Test {
 protected:
  // The public key must be in the keyring before repository() is called, because cached and
  // received envelopes are both checked against it.
  void SetUp() override {
    folder_ = fresh_temp_folder("kestrin-catalog");
    keyring_.insert("catalog-key", key_.public_key());
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Returns a fresh object each time, so a revision accepted earlier can be known only through the
  // cache file, as after a restart.
  [[nodiscard]] CatalogRepository repository() const { return CatalogRepository(cache_path(), keyring_); }
  [[nodiscard]] fs::path cache_path() const { return folder_ / "state" / "catalog.json"; }
  // The title is changed before signing, so the signature stays valid. Two calls with the same
  // revision and different titles thus give two genuine catalogs that disagree.
  [[nodiscard]] std::string envelope(std::uint64_t revision, std::string_view title = "Orbit Garden") const {
    auto manifest = valid_manifest(revision);
    manifest["experiences"][0]["title"] = title;
    return signed_manifest(manifest, "catalog-key", key_);
  }

  TestKey key_;
  CatalogKeyring keyring_;
  fs::path folder_;
};

TEST_F(CatalogRepositoryTest, FirstCatalogIsStoredByteForByte) {
  const auto bytes = envelope(3);
  // With no cached copy there is no revision to compare with, so revision 3 is accepted as it
  // comes.
  auto load = repository().remote_or_cached(bytes);
  ASSERT_TRUE(load.has_value()) << display_text(load.error());
  EXPECT_FALSE(load->from_cache);
  EXPECT_FALSE(load->fallback_reason.has_value());
  EXPECT_EQ(load->manifest.revision, 3u);
  EXPECT_EQ(read_text(cache_path()), bytes);
}

TEST_F(CatalogRepositoryTest, RollbackAndConflictKeepTheCachedCatalog) {
  const auto cached = envelope(7);
  ASSERT_TRUE(repository().accept_remote(cached).has_value());
  struct Case {
    std::string received;
    std::string reason;
  };
  // Cached revision 7 meets an older 6, then a different 7, then text that does not parse, then
  // input one byte over the limit of 4 * 1024 * 1024 = 4194304. An empty reason means that the
  // wording is left open.
  const std::vector<Case> cases = {
      {envelope(6), "catalog rollback rejected: cached revision 7, received 6"},
      {envelope(7, "Another Title"), "catalog revision 7 conflicts with the verified cached revision"},
      {"not json", ""},
      {std::string(4194305, ' '), "catalog is 4194305 bytes; maximum is 4194304"},
  };
  for (const auto& c : cases) {
    // A rejected catalog is not a failed load: the caller gets the cached manifest plus the reason
    // the received one was refused.
    auto load = repository().remote_or_cached(c.received);
    ASSERT_TRUE(load.has_value());
    EXPECT_TRUE(load->from_cache);
    EXPECT_EQ(load->manifest.revision, 7u);
    ASSERT_TRUE(load->fallback_reason.has_value());
    if (!c.reason.empty()) {
      EXPECT_EQ(*load->fallback_reason, c.reason);
    }
    // Checked after each case, since a rejected envelope that reached the file would also spoil
    // the cases that follow.
    EXPECT_EQ(read_text(cache_path()), cached);
  }
}

TEST_F(CatalogRepositoryTest, EqualManifestWithOtherBytesReplacesTheCopy) {
  const auto manifest = valid_manifest(7);
  ASSERT_TRUE(repository().accept_remote(signed_manifest(manifest, "catalog-key", key_)).has_value());
  // Indenting by two spaces changes the payload bytes and so the signature, but not the parsed
  // manifest. Equal revisions conflict only when the manifests differ, so this envelope is
  // accepted and its bytes replace the old ones.
  const auto reformatted = kestrin_browser::testing::signed_envelope(manifest.dump(2), "catalog-key", key_);
  ASSERT_TRUE(repository().accept_remote(reformatted).has_value());
  EXPECT_EQ(read_text(cache_path()), reformatted);
}

TEST_F(CatalogRepositoryTest, ACachedCopyThatNoLongerVerifiesCountsAsAbsent) {
  TestKey stranger;
  // The stranger signs under the known key id, so the copy fails on its signature and not on an
  // unknown key. Were its revision 9 still counted, the revision 2 below would be refused as a
  // rollback.
  write_file(cache_path(), signed_manifest(valid_manifest(9), "catalog-key", stranger));
  const auto lower = envelope(2);
  auto accepted = repository().accept_remote(lower);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(read_text(cache_path()), lower);
}

TEST_F(CatalogRepositoryTest, ProviderFailureFallsBackToTheVerifiedCopy) {
  const CatalogError offline{CatalogError::RequestFailed{"no route"}};
  // A provider error goes in where the bytes would be, so the repository decides on the fallback
  // for both kinds of failure.
  auto without_cache = repository().remote_or_cached(std::unexpected(offline));
  ASSERT_FALSE(without_cache.has_value());
  EXPECT_EQ(display_text(without_cache.error()), "catalog request failed: no route");  // no copy kept yet: the cause
  // A kept copy that no longer verifies is named instead.
  write_file(cache_path(), "damaged");
  auto damaged = repository().remote_or_cached(std::unexpected(offline));
  ASSERT_FALSE(damaged.has_value());
  EXPECT_NE(display_text(damaged.error()), "catalog request failed: no route");
  fs::remove(cache_path());

  ASSERT_TRUE(repository().accept_remote(envelope(4)).has_value());
  auto with_cache = repository().remote_or_cached(std::unexpected(offline));
  ASSERT_TRUE(with_cache.has_value());
  EXPECT_TRUE(with_cache->from_cache);
  // The load succeeds, and the provider's error survives as the fallback reason.
  EXPECT_EQ(with_cache->fallback_reason, "catalog request failed: no route");
}

TEST_F(CatalogRepositoryTest, StoreFailureIsIoAndKeepsTheCachedCopy) {
  const auto cached = envelope(1);
  ASSERT_TRUE(repository().accept_remote(cached).has_value());
  // A folder in the temporary file's place makes the write fail, whoever runs the test.
  const auto temporary = folder_ / "state" / ("catalog.tmp-" + std::to_string(::getpid()));
  // The name carries the process id, so it has to be built the same way as the repository builds
  // it. The child folder keeps the blocking folder from being empty, which a plain remove would
  // otherwise clear away.
  fs::create_directories(temporary / "blocker");
  auto load = repository().remote_or_cached(envelope(2));
  ASSERT_TRUE(load.has_value());
  EXPECT_TRUE(load->from_cache);
  // Only the start is compared, because the rest is the system's own error text. Naming the
  // temporary file shows that the write failed before the cached copy was touched.
  EXPECT_TRUE(load->fallback_reason->starts_with("catalog I/O failed for " + temporary.string() + ": ")) << *load->fallback_reason;
  EXPECT_EQ(read_text(cache_path()), cached);
}

TEST_F(CatalogRepositoryTest, LocalProviderReadsTheFileOrNamesIt) {
  // The content is not a catalog at all: the provider hands over raw bytes and leaves verification
  // to the repository.
  write_file(folder_ / "local.json", "bytes");
  EXPECT_EQ(LocalCatalogProvider(folder_ / "local.json").load().value(), "bytes");
  auto missing = LocalCatalogProvider(folder_ / "missing.json").load();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(display_text(missing.error()),
            "catalog I/O failed for " + (folder_ / "missing.json").string() + ": No such file or directory");
}

// Takes the URL by value so that the coroutine frame owns it. The provider also lives in that
// frame, which keeps it alive while load() is suspended.
sarvo::Task<std::expected<std::string, CatalogError>> load_remote(std::string url) {
  auto provider = RemoteCatalogProvider::create(std::move(url));
  if (!provider) co_return std::unexpected(provider.error());
  auto bytes = co_await provider->load();
  co_return bytes;
}

TEST(RemoteCatalogProvider, FetchesOverHttpsWithinTheLimit) {
  HttpsTestEnvironment env;
  LoopbackHttpsServer server(env.certificates());
  server.routes().Get("/native-releases/browser/catalog.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("envelope bytes", "application/json");
  });
  server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server.routes().Get("/declared-too-large", [](const httplib::Request&, httplib::Response& res) {
    // The declared length is one byte over the limit, and the error must report exactly that
    // figure.
    res.set_content_provider(4194305, "application/json", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      static const std::string block(65536, ' ');
      return sink.write(block.data(), block.size());
    });
  });
  server.routes().Get("/growing", [](const httplib::Request&, httplib::Response& res) {
    // Chunked transfer announces no length, so the limit can only be enforced by counting. With
    // blocks of 100000 bytes the 42nd brings the total to 4200000, the first above 4194304.
    res.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
      static const std::string block(100000, ' ');
      if (offset > 5000000) return false;
      return sink.write(block.data(), block.size());
    });
  });
  server.start();
  auto runtime = sarvo::Runtime::create({.worker_threads = 2}).value();

  // The outer value() unwraps the runtime's result and the inner one the provider's own result.
  EXPECT_EQ(runtime.block_on(load_remote(server.url("/native-releases/browser/catalog.json"))).value().value(),
            "envelope bytes");
  auto missing = runtime.block_on(load_remote(server.url("/missing"))).value();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(display_text(missing.error()), "catalog request failed: HTTP status 404 Not Found for " + server.url("/missing"));
  auto declared = runtime.block_on(load_remote(server.url("/declared-too-large"))).value();
  ASSERT_FALSE(declared.has_value());
  EXPECT_EQ(display_text(declared.error()), "catalog is 4194305 bytes; maximum is 4194304");
  auto growing = runtime.block_on(load_remote(server.url("/growing"))).value();
  ASSERT_FALSE(growing.has_value());
  const auto* too_large = std::get_if<CatalogError::TooLarge>(&growing.error().value);
  ASSERT_NE(too_large, nullptr) << display_text(growing.error());
  EXPECT_GT(too_large->bytes, 4194304u);
  // Data arrives in pieces, so the count may pass the limit before reading stops; up to 1 MiB of
  // excess is accepted.
  EXPECT_LE(too_large->bytes, 4194304u + (1u << 20));

  // The scheme is checked in create(), so a plain HTTP address fails before there is a provider to
  // load from.
  auto insecure = RemoteCatalogProvider::create("http://127.0.0.1/catalog.json");
  ASSERT_FALSE(insecure.has_value());
  EXPECT_EQ(display_text(insecure.error()), "catalog URL must use HTTPS: http://127.0.0.1/catalog.json");
}

}  // namespace
