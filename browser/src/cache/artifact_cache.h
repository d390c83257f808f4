#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrin_browser/cache/artifact_keyring.h"
#include "kestrin_browser/cache/cache_entry.h"
#include "kestrin_browser/cache/cache_error.h"
#include "kestrin_browser/cache/install_state.h"
#include "kestrin_browser/catalog/catalog_manifest.h"
#include "kestrin_common/sha256.h"
#include "sarvo/semaphore.h"
#include "sarvo/task.h"

namespace kestrin_browser::http {
class HttpClient;
}

namespace kestrin_browser::cache {

// Whether the release a catalog names is the newest one installed.
struct ArtifactStatus {
  struct Missing {};
  struct Current {
    std::filesystem::path path;
  };
  struct Outdated {
    std::string installed_version;
    std::filesystem::path path;
  };
  std::variant<Missing, Current, Outdated> value;
};

// The newest installed release of an experience, whatever its version.
struct OfflineRelease {
  std::filesystem::path path;
  std::string version;
};

// The verified on-disk store of experience releases: one folder per experience id holding each
// release's artifact ("<version>-<first 12 digest characters>.wasm"), its metadata (".json") and
// downloads in progress (".part"). There is no index: every question walks the folder and hashes
// every artifact again, so a release counts as installed only while it still matches its signed
// digest. Shared between threads through a shared_ptr; only installs take the install lock.
class ArtifactCache {
 public:
  ArtifactCache(std::filesystem::path root, std::uint64_t limit_bytes, ArtifactKeyring keyring);
  ArtifactCache(const ArtifactCache&) = delete;
  ArtifactCache& operator=(const ArtifactCache&) = delete;
  ~ArtifactCache();

  // The per-user cache folder joined with "Kestrin", "Browser" and "experiences".
  [[nodiscard]] static std::expected<std::filesystem::path, CacheError> default_root();

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] std::uint64_t limit_bytes() const { return limit_bytes_; }
  [[nodiscard]] const ArtifactKeyring& keyring() const { return keyring_; }

  [[nodiscard]] std::filesystem::path artifact_path(const catalog::ExperienceManifest& manifest) const;
  [[nodiscard]] std::filesystem::path partial_path(const catalog::ExperienceManifest& manifest) const;

  [[nodiscard]] std::expected<ArtifactStatus, CacheError> status(const catalog::ExperienceManifest& manifest) const;
  [[nodiscard]] std::expected<std::optional<OfflineRelease>, CacheError> offline_release(std::string_view experience_id) const;
  [[nodiscard]] std::expected<std::set<std::string>, CacheError> installed_experience_ids() const;
  // Removes the ".part" files left by interrupted downloads; the one a running install is writing
  // is left alone. Answers how many were removed. Metadata temporaries that ended processes left
  // before their rename are removed too, uncounted.
  [[nodiscard]] std::expected<std::size_t, CacheError> cleanup_interrupted_downloads() const;
  // Verifies a finished download, moves it into place, writes its metadata and enforces the limit.
  [[nodiscard]] std::expected<std::filesystem::path, CacheError> finalize_part(const catalog::ExperienceManifest& manifest,
                                                                               const std::filesystem::path& part,
                                                                               std::uint64_t received_bytes,
                                                                               const kestrin_common::Sha256Digest& digest,
                                                                               std::uint64_t now_unix_ms) const;
  // Evicts the least recently used releases until the total size is within the limit; protected
  // artifacts stay. Answers the evicted artifact paths.
  [[nodiscard]] std::expected<std::vector<std::filesystem::path>, CacheError> enforce_limit(
      const std::set<std::filesystem::path>& protected_paths) const;
  // Every verified release's metadata, in walk order.
  [[nodiscard]] std::expected<std::vector<CacheEntry>, CacheError> all_entries() const;
  [[nodiscard]] static std::expected<std::vector<std::filesystem::path>, CacheError> recursive_files(
      const std::filesystem::path& folder);

  // Installs the catalog's release: holds the install lock throughout, reports its progress, and
  // downloads over HTTPS into the ".part" file unless the current release is installed already.
  // A transfer that ends without an installed release, failed or cancelled (the task aborted),
  // leaves no ".part" file. The manifest and the callback must outlive the returned task.
  [[nodiscard]] sarvo::Task<std::expected<std::filesystem::path, CacheError>> download(
      const catalog::ExperienceManifest& manifest, ProgressCallback& progress, std::uint64_t now_unix_ms);

 private:
  struct Release {
    CacheEntry entry;
    std::filesystem::path artifact;  // the metadata's folder joined with its artifact file name
    std::filesystem::path metadata;
  };
  class ActivePart;

  // A root whose metadata cannot be read counts as an empty cache.
  [[nodiscard]] bool root_exists() const;
  [[nodiscard]] std::expected<std::vector<Release>, CacheError> releases() const;
  // The releases whose metadata lies directly in `folder`, or anywhere when `folder` is empty.
  [[nodiscard]] std::expected<std::vector<Release>, CacheError> releases_in(const std::filesystem::path& folder) const;
  [[nodiscard]] std::optional<Release> read_release(const std::filesystem::path& metadata) const;
  [[nodiscard]] std::expected<std::vector<Release>, CacheError> releases_of(std::string_view experience_id) const;
  sarvo::Task<std::expected<std::filesystem::path, CacheError>> fetch_and_install(const catalog::ExperienceManifest& manifest,
                                                                                const std::filesystem::path& part,
                                                                                ProgressCallback& progress,
                                                                                std::uint64_t now_unix_ms);
  http::HttpClient& http_client();

  std::filesystem::path root_;
  ArtifactKeyring keyring_;
  std::uint64_t limit_bytes_;

  std::mutex http_mutex_;
  std::unique_ptr<http::HttpClient> http_client_;

  sarvo::Mutex install_lock_;

  // The ".part" files of installs in progress, which cleanup must not remove.
  mutable std::mutex active_parts_mutex_;
  std::set<std::filesystem::path> active_parts_;
};

}  // namespace kestrin_browser::cache
