/*
 * Answers what is installed by walking the cache folder, and admits or evicts releases there.
 * Queries collect ".json" records through releases_in, and read_release keeps a record only if its
 * artifact still passes the keyring check. The newest install then decides status and
 * offline_release. finalize_part is the way in: it verifies, renames, writes the record and calls
 * enforce_limit, which lists the releases afresh. The disk holds the state, so a change made by
 * hand shows at the next call; in memory, mutexes guard only the HTTP client and the set of active
 * parts.
 */
#include "kestrin_browser/cache/artifact_cache.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>

#include "kestrin_browser/http/client.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/read_file.h"
#include "kestrin_common/user_dirs.h"
#include "kestrin_common/utf8.h"

namespace kestrin_browser::cache {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t hash_chunk_bytes = 64 * 1024;

// Compares against max - b, which cannot wrap, before adding. A sum that would overflow stays at
// the maximum instead of wrapping to a small total that would pass a size limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A name that stays inside the folder it is joined to: one path component, not "." or "..".
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL byte in the set; without it the view would end after the
  // backslash.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void skip_metadata(const fs::path& metadata, std::string_view reason) {
  std::cerr << "[kestrin_browser/cache] ignoring cache metadata " << metadata.string() << ": " << reason << '\n';
}

struct HashedFile {
  std::uint64_t bytes = 0;
  kestrin_common::Sha256Digest digest{};
};

// Reads in chunks so that a large artifact never sits in memory whole: 100000 bytes arrive as
// 65536 and then 34464. An empty file is valid and gives zero bytes with the digest of no data.
std::optional<HashedFile> hash_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  kestrin_common::Sha256 sha;
  HashedFile out;
  std::vector<std::uint8_t> buffer(hash_chunk_bytes);
  while (in) {
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // The last, short read sets the stream's fail state yet still delivers bytes, so the count
    // decides whether there is data to hash.
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    sha.update(kestrin_common::ByteView(buffer.data(), n));
    out.bytes = saturating_add(out.bytes, n);
  }
  // Reaching the end sets eof and fail but not bad; bad means a read error, where the digest would
  // cover only part of the file.
  if (in.bad()) return std::nullopt;
  out.digest = sha.finish();
  return out;
}


}  // namespace

// A missing folder also sets the error code, so before the first install the queries answer with
// empty results instead of an Io error.
bool ArtifactCache::root_exists() const {
  std::error_code ec;
  (void)fs::status(root_, ec);
  return !ec;
}

ArtifactCache::ArtifactCache(fs::path root, std::uint64_t limit_bytes, ArtifactKeyring keyring)
    : root_(std::move(root)), keyring_(std::move(keyring)), limit_bytes_(limit_bytes) {}

// Defined here because the header only declares HttpClient, and destroying the unique_ptr needs
// the complete type.
ArtifactCache::~ArtifactCache() = default;

std::expected<fs::path, CacheError> ArtifactCache::default_root() {
  auto base = kestrin_common::user_cache_dir();
  if (!base) return std::unexpected(CacheError{CacheError::PlatformDirectoryUnavailable{}});
  return *base / "Kestrin" / "Browser" / "experiences";
}

fs::path ArtifactCache::artifact_path(const catalog::ExperienceManifest& manifest) const {
  // Version 1.2.0 with a digest starting abcdef0123456789 gives "1.2.0-abcdef012345.wasm". The
  // digest part keeps two builds published under one version from sharing a file.
  const std::string digest_prefix = manifest.artifact.sha256_hex.substr(0, 12);
  return root_ / manifest.id / (manifest.version + "-" + digest_prefix + ".wasm");
}

fs::path ArtifactCache::partial_path(const catalog::ExperienceManifest& manifest) const {
  // Only the final ".wasm" is replaced, so dots in the version survive: "1.2.0-abcdef012345.part".
  // Lying in the same folder as the artifact, it can be moved into place by a plain rename.
  return fs::path(artifact_path(manifest)).replace_extension("part");
}

// Walks with an explicit stack instead of recursion. One folder that cannot be listed fails the
// whole walk, so a caller never takes a partial listing for a complete one.
std::expected<std::vector<fs::path>, CacheError> ArtifactCache::recursive_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    const fs::path current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    if (ec) return std::unexpected(io_error(current, ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::unexpected(io_error(current, ec));
      // Links are listed as files and never followed, so the walk always ends.
      const auto status = it->symlink_status(ec);
      if (ec) return std::unexpected(io_error(current, ec));
      if (fs::is_directory(status)) {
        stack.push_back(it->path());
      } else {
        files.push_back(it->path());
      }
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it can run; the error is caught here.
    if (ec) return std::unexpected(io_error(current, ec));
  }
  return files;
}

// A record that cannot be used yields nullopt rather than an error, so one damaged release does
// not hide the others. The cheap checks on the record come before the artifact is opened and
// hashed.
std::optional<ArtifactCache::Release> ArtifactCache::read_release(const fs::path& metadata) const {
  auto text = kestrin_common::read_file(metadata);
  if (!text) {
    skip_metadata(metadata, text.error().message());
    return std::nullopt;
  }
  auto entry = read_cache_entry(*text);
  if (!entry) {
    skip_metadata(metadata, entry.error());
    return std::nullopt;
  }
  // Records of another schema are passed over without a message and stay on disk.
  if (entry->schema_version != 1) return std::nullopt;
  // The record names its own files: it must name a file beside itself, in its experience's folder.
  if (!is_plain_file_name(entry->experience_id) || !is_plain_file_name(entry->artifact_file) ||
      metadata.parent_path() != root_ / entry->experience_id) {
    skip_metadata(metadata, "it names a file outside its experience folder");
    return std::nullopt;
  }
  fs::path artifact = metadata.parent_path() / entry->artifact_file;
  auto hashed = hash_file(artifact);
  if (!hashed) return std::nullopt;
  // Rebuilds the signed claims from the record, so the keyring check that admits a download also
  // judges the bytes on disk now. No catalog is needed, which lets offline_release work without
  // one.
  const catalog::ArtifactManifest recorded{"", entry->size_bytes, entry->sha256_hex, entry->key_id, entry->signature_hex};
  if (!keyring_.verify_manifest_digest(recorded, hashed->bytes, hashed->digest)) return std::nullopt;
  return Release{std::move(*entry), std::move(artifact), metadata};
}

std::expected<std::vector<ArtifactCache::Release>, CacheError> ArtifactCache::releases() const { return releases_in({}); }

// The whole cache is listed for every caller, so a cache that cannot be listed fails the same way
// whatever is asked of it; only the records in `folder` are read and their artifacts hashed, since
// a record anywhere else never names a release of that folder's experience.
std::expected<std::vector<ArtifactCache::Release>, CacheError> ArtifactCache::releases_in(const fs::path& folder) const {
  std::vector<Release> out;
  if (!root_exists()) return out;
  auto files = recursive_files(root_);
  if (!files) return std::unexpected(files.error());
  for (const auto& file : *files) {
    if (file.extension() != ".json") continue;
    if (!folder.empty() && file.parent_path() != folder) continue;
    if (auto release = read_release(file)) out.push_back(std::move(*release));
  }
  return out;
}

std::expected<std::vector<ArtifactCache::Release>, CacheError> ArtifactCache::releases_of(std::string_view experience_id) const {
  // An id such as "../x" must not be joined to the root. It takes the full listing instead, where
  // no record can match it because read_release demands plain names, so the answer is empty but
  // listing errors still surface.
  auto all = is_plain_file_name(experience_id) ? releases_in(root_ / experience_id) : releases();
  if (!all) return std::unexpected(all.error());
  std::vector<Release> matching;
  for (auto& release : *all) {
    if (release.entry.experience_id == experience_id) matching.push_back(std::move(release));
  }
  // Newest install first, since status and offline_release take the front; releases installed at
  // the same millisecond keep their walk order.
  std::stable_sort(matching.begin(), matching.end(), [](const Release& a, const Release& b) {
    return a.entry.installed_at_unix_ms > b.entry.installed_at_unix_ms;
  });
  return matching;
}

std::expected<std::vector<CacheEntry>, CacheError> ArtifactCache::all_entries() const {
  auto all = releases();
  if (!all) return std::unexpected(all.error());
  std::vector<CacheEntry> entries;
  entries.reserve(all->size());
  for (auto& release : *all) entries.push_back(std::move(release.entry));
  return entries;
}

std::expected<ArtifactStatus, CacheError> ArtifactCache::status(const catalog::ExperienceManifest& manifest) const {
  auto installed = releases_of(manifest.id);
  if (!installed) return std::unexpected(installed.error());
  if (installed->empty()) return ArtifactStatus{ArtifactStatus::Missing{}};
  auto& newest = installed->front();
  // Only the newest install is compared. With 1.0 installed at time 100 and 2.0 at time 200, a
  // catalog naming 1.0 gets Outdated with "2.0", although 1.0 is still on disk. Digest case is
  // ignored because the record stores lowercase while the catalog may not.
  if (newest.entry.version == manifest.version &&
      kestrin_common::equals_ignore_ascii_case(newest.entry.sha256_hex, manifest.artifact.sha256_hex)) {
    return ArtifactStatus{ArtifactStatus::Current{std::move(newest.artifact)}};
  }
  return ArtifactStatus{ArtifactStatus::Outdated{std::move(newest.entry.version), std::move(newest.artifact)}};
}

std::expected<std::optional<OfflineRelease>, CacheError> ArtifactCache::offline_release(std::string_view experience_id) const {
  auto installed = releases_of(experience_id);
  if (!installed) return std::unexpected(installed.error());
  if (installed->empty()) return std::optional<OfflineRelease>();
  auto& newest = installed->front();
  return OfflineRelease{std::move(newest.artifact), std::move(newest.entry.version)};
}

std::expected<std::set<std::string>, CacheError> ArtifactCache::installed_experience_ids() const {
  auto all = releases();
  if (!all) return std::unexpected(all.error());
  std::set<std::string> ids;
  for (auto& release : *all) ids.insert(std::move(release.entry.experience_id));
  return ids;
}

std::expected<std::size_t, CacheError> ArtifactCache::cleanup_interrupted_downloads() const {
  if (!root_exists()) return std::size_t{0};
  std::error_code ec;
  auto files = recursive_files(root_);
  if (!files) return std::unexpected(files.error());
  std::size_t removed = 0;
  for (const auto& file : *files) {
    // Metadata temporaries of processes that ended before their rename; they are not counted.
    if (kestrin_common::is_stale_temporary(file)) {
      // A failure here is ignored: a leftover temporary has no ".json" release to offer and can
      // wait for the next cleanup.
      fs::remove(file, ec);
      continue;
    }
    if (file.extension() != ".part") continue;
    // Held across the removal, so an install cannot start writing this file in between.
    std::lock_guard lock(active_parts_mutex_);
    if (active_parts_.contains(file)) continue;
    // False without an error code means the file was already gone, which is no failure.
    if (!fs::remove(file, ec) && ec) return std::unexpected(io_error(file, ec));
    if (!ec) ++removed;
  }
  return removed;
}

std::expected<fs::path, CacheError> ArtifactCache::finalize_part(const catalog::ExperienceManifest& manifest,
                                                                 const fs::path& part, std::uint64_t received_bytes,
                                                                 const kestrin_common::Sha256Digest& digest,
                                                                 std::uint64_t now_unix_ms) const {
  // Verification comes before the rename, so bytes that fail it never take the artifact's name.
  if (auto verified = keyring_.verify_manifest_digest(manifest.artifact, received_bytes, digest); !verified) {
    return std::unexpected(verified.error());
  }
  const fs::path artifact = artifact_path(manifest);
  // The verified download always takes the artifact's place: a file already there (left by hand,
  // altered, or of a failed earlier install) is never handed out in its stead.
  std::error_code ec;
  // The artifact moves before its record is written. If a later step fails, a new artifact without
  // a record is not listed, whereas a record written first would name a file not yet there.
  fs::rename(part, artifact, ec);
  if (ec) return std::unexpected(io_error(artifact, ec));

  const CacheEntry entry{
      .schema_version = 1,
      .experience_id = manifest.id,
      .version = manifest.version,
      .artifact_file = kestrin_common::utf8_lossy(artifact.filename().string()),
      .size_bytes = received_bytes,
      .sha256_hex = kestrin_common::ascii_lowercase(manifest.artifact.sha256_hex),
      .key_id = manifest.artifact.key_id,
      .signature_hex = manifest.artifact.signature_hex,
      .installed_at_unix_ms = now_unix_ms,
      .last_used_at_unix_ms = now_unix_ms,
  };
  auto text = write_cache_entry(entry);
  if (!text) return std::unexpected(CacheError{CacheError::InvalidMetadata{text.error()}});
  const fs::path metadata = fs::path(artifact).replace_extension("json");
  // Replaced atomically, so a query running at the same time does not read a half-written record.
  if (auto written = kestrin_common::atomic_replace(metadata, *text); !written) {
    // The error names the temporary file or the metadata file, by the step that failed.
    return std::unexpected(CacheError{CacheError::Io{written.error().path, written.error().message}});
  }
  // The new artifact is protected, so an install never evicts itself, even when it alone exceeds
  // the limit.
  if (auto evicted = enforce_limit({artifact}); !evicted) return std::unexpected(evicted.error());
  return artifact;
}

std::expected<std::vector<fs::path>, CacheError> ArtifactCache::enforce_limit(const std::set<fs::path>& protected_paths) const {
  auto all = releases();
  if (!all) return std::unexpected(all.error());
  // Oldest use first. With a limit of 100 and sizes 60, 30 and 40 in that order, the total of 130
  // drops to 70 after the first eviction and the loop stops.
  std::stable_sort(all->begin(), all->end(), [](const Release& a, const Release& b) {
    return a.entry.last_used_at_unix_ms < b.entry.last_used_at_unix_ms;
  });
  std::uint64_t total = 0;
  for (const auto& release : *all) total = saturating_add(total, release.entry.size_bytes);
  std::vector<fs::path> evicted;
  for (const auto& release : *all) {
    if (total <= limit_bytes_) break;
    // Protected releases still count towards the total, so the cache may stay above its limit once
    // the others are gone.
    if (protected_paths.contains(release.artifact)) continue;
    std::error_code ec;
    // The artifact goes first: if removing the record then fails, read_release finds nothing to
    // hash and no longer counts the release.
    if (!fs::remove(release.artifact, ec) && ec) return std::unexpected(io_error(release.artifact, ec));
    if (!fs::remove(release.metadata, ec) && ec) return std::unexpected(io_error(release.metadata, ec));
    evicted.push_back(release.artifact);
    total = total > release.entry.size_bytes ? total - release.entry.size_bytes : 0;
  }
  return evicted;
}

// Creates the client on first use, so a cache that only answers queries never makes one. The lock
// covers creation; the returned reference is used after it is released.
http::HttpClient& ArtifactCache::http_client() {
  std::lock_guard lock(http_mutex_);
  if (!http_client_) http_client_ = std::make_unique<http::HttpClient>();
  return *http_client_;
}

}  // namespace kestrin_browser::cache
