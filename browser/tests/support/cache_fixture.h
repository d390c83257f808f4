/*
 * Gives each test a cache in its own folder and a way to put signed artifacts into it. The
 * artifacts are signed with the key that the cache's keyring holds under key_id, so both sides
 * agree by default. SetUp must have run before make_cache or install is used, because both rely on
 * the folder chosen there.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "artifact_fixtures.h"
#include "kestrin_browser/cache/artifact_cache.h"
#include "kestrin_common/sha256.h"
#include "loopback_https_server.h"
#include "test_files.h"

namespace kestrin_browser::testing {

// A cache in a fresh folder whose keyring trusts one test key, "artifact-key".
class CacheFixture : public ::testing::Test {
 protected:
  static constexpr std::string_view key_id = "artifact-key";

  void SetUp() override {
    // The cache sits one level below the fresh folder, which is why TearDown removes the parent
    // path.
    root_ = fresh_temp_folder("kestrin-cache") / "cache";
    cache_ = make_cache();
  }
  void TearDown() override {
    // Drops the fixture's hold on the cache before its files go. The error_code overload keeps a
    // failed removal from throwing.
    cache_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_.parent_path(), ignored);
  }

  // Each call builds another cache over the same root_, so a test can reopen the folder or pass a
  // smaller limit. The default is 2^32 = 4294967296.
  [[nodiscard]] std::shared_ptr<cache::ArtifactCache> make_cache(std::uint64_t limit = 1ull << 32) const {
    cache::ArtifactKeyring keyring;
    keyring.insert(std::string(key_id), key_.public_key());
    return std::make_shared<cache::ArtifactCache>(root_, limit, std::move(keyring));
  }

  [[nodiscard]] SignedArtifact artifact(std::string_view id, std::string_view version, std::size_t size,
                                        std::string_view url = "https://cdn.example.test/a.wasm", std::uint8_t seed = 1) const {
    return make_artifact(id, version, artifact_bytes(size, seed), key_, key_id, url);
  }

  // Installs as a finished download would: the ".part" file, then finalize_part.
  std::expected<std::filesystem::path, cache::CacheError> install(const cache::ArtifactCache& cache,
                                                                  const SignedArtifact& a, std::uint64_t now) {
    // Size and digest come from the bytes themselves, not from the manifest, so altered bytes
    // reach finalize_part with their real values.
    const auto part = cache.partial_path(a.manifest);
    write_file(part, a.bytes);
    return cache.finalize_part(a.manifest, part, a.bytes.size(), kestrin_common::Sha256::digest(a.bytes), now);
  }

  TestKey key_;
  std::filesystem::path root_;
  std::shared_ptr<cache::ArtifactCache> cache_;
};

}  // namespace kestrin_browser::testing
