/*
 * Runs an install from the catalog's manifest to a verified file. download takes the install lock,
 * returns early if the release is current, and otherwise registers the ".part" file and awaits
 * fetch_and_install. That streams the response to disk while hashing it, then passes the byte
 * count and digest to finalize_part, which alone decides whether the release is accepted. Progress
 * is reported along the way through the caller's callback.
 */
#include <limits>

#include "kestrin_browser/cache/artifact_cache.h"
#include "kestrin_browser/http/client.h"
#include "sarvo/fs.h"

namespace kestrin_browser::cache {

namespace fs = std::filesystem;

// Marks a ".part" file as written by a running install for as long as it lives, so that cleanup of
// interrupted downloads leaves it alone. It ends with the install, and with a task aborted mid-way
// (an open the user cancelled or replaced), and takes the file with it: a transfer that did not end
// in an installed release leaves no partial file (after a successful install it is gone already).
class ArtifactCache::ActivePart {
 public:
  // Registered before the file is created, so cleanup has no moment in which it sees the file but
  // not its owner.
  ActivePart(ArtifactCache& cache, fs::path part) : cache_(cache), part_(std::move(part)) {
    std::lock_guard lock(cache_.active_parts_mutex_);
    cache_.active_parts_.insert(part_);
  }
  ActivePart(const ActivePart&) = delete;
  ~ActivePart() {
    std::error_code ignored;
    // Removed while still registered; the other order would let a concurrent cleanup count it as
    // an interrupted download. The mutex is taken only afterwards, for the set.
    fs::remove(part_, ignored);
    std::lock_guard lock(cache_.active_parts_mutex_);
    cache_.active_parts_.erase(part_);
  }

 private:
  ArtifactCache& cache_;
  fs::path part_;
};

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

CacheError download_failed(std::string message) { return CacheError{CacheError::DownloadFailed{std::move(message)}}; }

}  // namespace

sarvo::Task<std::expected<fs::path, CacheError>> ArtifactCache::download(const catalog::ExperienceManifest& manifest,
                                                                        ProgressCallback& progress,
                                                                        std::uint64_t now_unix_ms) {
  // Held until the task ends, so installs run one at a time. Status is read after the lock: a
  // second request for the same release waits, then finds it current and downloads nothing.
  auto install = co_await install_lock_.lock();
  progress(InstallState{InstallState::Checking{}});

  auto current = status(manifest);
  if (!current) co_return std::unexpected(current.error());
  if (const auto* installed = std::get_if<ArtifactStatus::Current>(&current->value)) {
    progress(InstallState{InstallState::Installed{installed->path, manifest.version, false}});
    co_return installed->path;
  }
  if (!manifest.artifact.url.starts_with("https://")) {
    co_return std::unexpected(CacheError{CacheError::InsecureUrl{manifest.artifact.url}});
  }
  const fs::path folder = root_ / manifest.id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) co_return std::unexpected(io_error(folder, ec));

  const fs::path part = partial_path(manifest);
  std::expected<fs::path, CacheError> installed;
  {
    // The inner block ends this registration, and removes any leftover file, before the outcome is
    // reported to the callback.
    const ActivePart active(*this, part);
    installed = co_await fetch_and_install(manifest, part, progress, now_unix_ms);
  }
  if (installed) {
    progress(InstallState{InstallState::Installed{*installed, manifest.version, true}});
  } else {
    progress(InstallState{InstallState::Failed{display_text(installed.error()), installed.error().retryable()}});
  }
  co_return installed;
}

sarvo::Task<std::expected<fs::path, CacheError>> ArtifactCache::fetch_and_install(const catalog::ExperienceManifest& manifest,
                                                                                 const fs::path& part,
                                                                                 ProgressCallback& progress,
                                                                                 std::uint64_t now_unix_ms) {
  auto response = co_await http_client().get(manifest.artifact.url);
  if (!response) co_return std::unexpected(download_failed(response.error().message));
  if (auto status_error = response->status_error()) co_return std::unexpected(download_failed(status_error->message));
  // The server's length serves only the progress display; the limit on received bytes comes from
  // the manifest.
  const std::uint64_t expected_total = response->content_length().value_or(manifest.artifact.size_bytes);

  kestrin_common::Sha256 sha;
  std::uint64_t received = 0;
  {
    // The file's scope ends before finalize_part renames the path it was written to.
    auto file = co_await sarvo::fs::File::create(part);
    if (!file) co_return std::unexpected(io_error(part, file.error()));
    for (;;) {
      auto chunk = co_await response->next_chunk();
      if (!chunk) co_return std::unexpected(download_failed(chunk.error().message));
      if (!*chunk) break;
      http::Bytes bytes = std::move(**chunk);
      if (bytes.empty()) continue;
      // Taken now because the write moves the bytes away.
      const std::size_t length = bytes.size();
      sha.update(bytes);
      auto written = co_await file->write_all(std::move(bytes));
      if (!written) co_return std::unexpected(io_error(part, written.error()));
      received = saturating_add(received, length);
      // Checked after each chunk, so an endless response cannot fill the disk: with 1000 bytes
      // declared and two chunks of 600, the second stops the transfer at 1200. A response that is
      // too short is left to finalize_part.
      if (received > manifest.artifact.size_bytes) {
        co_return std::unexpected(CacheError{CacheError::SizeMismatch{manifest.artifact.size_bytes, received}});
      }
      progress(InstallState{InstallState::Downloading{received, expected_total}});
    }
    // Synced before the rename, so write errors surface while the file is still only a ".part".
    auto synced = co_await file->sync_all();
    if (!synced) co_return std::unexpected(io_error(part, synced.error()));
  }
  progress(InstallState{InstallState::Verifying{}});
  // The digest was built from the chunks as they arrived, so the file is not read again here.
  co_return finalize_part(manifest, part, received, sha.finish(), now_unix_ms);
}

}  // namespace kestrin_browser::cache
