#include "kestrin_browser/media/browser_media_provider.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "kestrin_browser/http/client.h"
#include "kestrin_browser/media/early_image_decodes.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/process.h"
#include "kestrin_common/sha256.h"
#include "sarvo/fs.h"

namespace kestrin_browser::media {

namespace fs = std::filesystem;
using brastel_traits::net::NetHandler;

struct BrowserMediaProvider::Shared {
  explicit Shared(sarvo::Handle handle) : runtime(std::move(handle)) {}

  sarvo::Handle runtime;
  std::unordered_map<std::string, SharedBytes> builtin_assets;  // never changes
  std::shared_ptr<const EarlyImageDecodes> early_decodes;       // may be null

  mutable std::shared_mutex registry_mutex;
  std::unordered_map<std::string, TrustedMedia> trusted_media;

  // URLs whose fetch is in flight, with their handlers in arrival order. Never held together with
  // the registry lock.
  std::mutex pending_mutex;
  std::unordered_map<std::string, std::vector<std::unique_ptr<NetHandler>>> pending_requests;

  std::mutex client_mutex;
  std::shared_ptr<http::HttpClient> download_client;  // made on the first network fetch

  std::shared_ptr<http::HttpClient> client() {
    std::lock_guard lock(client_mutex);
    if (!download_client) download_client = std::make_shared<http::HttpClient>();
    return download_client;
  }
};

BrowserMediaProvider::BrowserMediaProvider(sarvo::Handle runtime, fs::path cache_dir, std::vector<BuiltinAsset> builtin_assets,
                                           std::shared_ptr<const EarlyImageDecodes> early_decodes)
    : cache_dir_(std::move(cache_dir)), shared_(std::make_shared<Shared>(std::move(runtime))) {
  // The compiled-in bytes are put into shared buffers once, so that every answer shares them.
  for (auto& asset : builtin_assets) {
    shared_->builtin_assets.emplace(std::move(asset.url),
                                    std::make_shared<const kestrin_common::Bytes>(asset.bytes.begin(), asset.bytes.end()));
  }
  shared_->early_decodes = std::move(early_decodes);
}

void BrowserMediaProvider::register_library(const library::BrowserLibrary& library) const {
  std::unordered_map<std::string, TrustedMedia> registry;
  for (const auto& entry : library.entries()) {
    const auto* catalog = std::get_if<library::ExperienceSource::Catalog>(&entry.source.value);
    if (catalog == nullptr) continue;
    for (const auto* asset : {&catalog->manifest.icon, &catalog->manifest.cover}) {
      if (!*asset) continue;
      registry.insert_or_assign((*asset)->url,
                                TrustedMedia{kestrin_common::ascii_lowercase((*asset)->sha256_hex), (*asset)->size_bytes});
    }
  }
  std::unique_lock lock(shared_->registry_mutex);
  shared_->trusted_media = std::move(registry);
}

std::optional<TrustedMedia> BrowserMediaProvider::trusted(std::string_view url) const {
  std::shared_lock lock(shared_->registry_mutex);
  if (auto it = shared_->trusted_media.find(std::string(url)); it != shared_->trusted_media.end()) return it->second;
  return std::nullopt;
}

void BrowserMediaProvider::fetch(std::size_t, brastel_traits::net::Request request, std::unique_ptr<NetHandler> handler) {
  std::string url = request.url.href();
  if (auto builtin = shared_->builtin_assets.find(url); builtin != shared_->builtin_assets.end()) {
    // A decode started early is waited for here rather than repeated by the handler; a failed one
    // leaves the decoding to the handler.
    if (auto image = shared_->early_decodes ? shared_->early_decodes->image(url) : std::nullopt) {
      handler->bytes_with_image(std::move(url), builtin->second, std::move(*image));
    } else {
      handler->bytes(std::move(url), builtin->second);
    }
    return;
  }
  // The registry lock is released before the pending lock is taken.
  const auto entry = trusted(url);
  if (!entry) return;  // not vouched for by the catalog: no answer
  {
    std::lock_guard lock(shared_->pending_mutex);
    auto [pending, inserted] = shared_->pending_requests.try_emplace(url);
    pending->second.push_back(std::move(handler));
    if (!inserted) return;  // the fetch in flight answers it
  }
  (void)shared_->runtime.spawn(fetch_task(std::move(url), *entry));
}

sarvo::Task<void> BrowserMediaProvider::fetch_task(std::string url, TrustedMedia trusted) const {
  // The coroutine keeps its own copy of the provider.
  const BrowserMediaProvider self = *this;
  auto bytes = co_await self.load(url, std::move(trusted));
  self.complete(url, bytes);
}

void BrowserMediaProvider::complete(const std::string& url, const std::optional<SharedBytes>& bytes) const {
  std::vector<std::unique_ptr<NetHandler>> waiting;
  {
    std::lock_guard lock(shared_->pending_mutex);
    if (auto it = shared_->pending_requests.find(url); it != shared_->pending_requests.end()) {
      waiting = std::move(it->second);
      shared_->pending_requests.erase(it);
    }
  }
  if (!bytes) return;  // every waiting handler is dropped unanswered
  for (auto& handler : waiting) handler->bytes(url, *bytes);
}

sarvo::Task<std::optional<SharedBytes>> BrowserMediaProvider::load(std::string url, TrustedMedia trusted) const {
  const fs::path path = cache_dir_ / trusted.sha256_hex;
  auto cached = co_await sarvo::fs::read(path);
  if (cached && cached->size() == trusted.size_bytes && digest_matches(*cached, trusted.sha256_hex)) {
    co_return std::make_shared<const kestrin_common::Bytes>(std::move(*cached));
  }
  // A missing, unreadable or invalid cached file is a miss; the download replaces it.
  auto downloaded = co_await download(url, trusted);
  if (!downloaded) co_return std::nullopt;
  if (auto written = co_await write_cached_media(path, *downloaded); !written) {
    std::fprintf(stderr, "could not cache browser media %s: %s\n", path.c_str(), written.error().c_str());
  }
  co_return downloaded;
}

sarvo::Task<std::optional<SharedBytes>> BrowserMediaProvider::download(const std::string& url, const TrustedMedia& trusted) const {
  auto client = shared_->client();
  auto response = co_await client->get(url);
  if (!response || response->status_error()) co_return std::nullopt;
  kestrin_common::Bytes body;
  for (;;) {
    auto chunk = co_await response->next_chunk();
    if (!chunk) co_return std::nullopt;
    if (!*chunk) break;
    body.insert(body.end(), (*chunk)->begin(), (*chunk)->end());
    // More than the catalog published: abandoned at once, the rest is never read.
    if (body.size() > trusted.size_bytes) co_return std::nullopt;
  }
  if (body.size() != trusted.size_bytes || !digest_matches(body, trusted.sha256_hex)) co_return std::nullopt;
  co_return std::make_shared<const kestrin_common::Bytes>(std::move(body));
}

bool digest_matches(kestrin_common::ByteView bytes, std::string_view expected_hex) {
  const auto actual = kestrin_common::hex_encode(kestrin_common::Sha256::digest(bytes));
  return kestrin_common::equals_ignore_ascii_case(actual, expected_hex);
}

fs::path media_temporary_path(const fs::path& path) {
  fs::path temporary = path;
  temporary += ".part-" + std::to_string(::getpid());
  return temporary;
}

namespace {

std::string error_text(const std::error_code& error) {
  if (error == std::errc::operation_canceled) return "background task failed";
  return error.message();
}

}  // namespace

sarvo::Task<std::expected<void, std::string>> write_cached_media(fs::path path, SharedBytes bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (auto made = co_await sarvo::fs::create_dir_all(folder); !made) co_return std::unexpected(error_text(made.error()));
  const fs::path temporary = media_temporary_path(path);
  const auto discard = [&] {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  };
  {
    auto file = co_await sarvo::fs::File::create(temporary);
    if (!file) co_return std::unexpected(error_text(file.error()));
    if (auto written = co_await file->write_all(*bytes); !written) {
      discard();
      co_return std::unexpected(error_text(written.error()));
    }
    if (auto synced = co_await file->sync_all(); !synced) {
      discard();
      co_return std::unexpected(error_text(synced.error()));
    }
  }
  std::error_code error;
  if (fs::exists(path, error)) {
    // Another task or process cached the same content first: keep its file. A file of other
    // content under the digest's name (damaged) is replaced, or it would never be cached again.
    auto existing = co_await sarvo::fs::read(path);
    if (existing && *existing == *bytes) {
      discard();
      co_return std::expected<void, std::string>{};
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    discard();
    co_return std::unexpected(error.message());
  }
  co_return std::expected<void, std::string>{};
}

namespace {

// The process id of "<64 hex digits>.part-<pid>", or nothing for any other name.
std::optional<pid_t> temporary_owner(const std::string& name) {
  constexpr std::size_t digest_length = 64;
  constexpr std::string_view marker = ".part-";
  if (name.size() <= digest_length + marker.size() || name.compare(digest_length, marker.size(), marker) != 0) return std::nullopt;
  for (std::size_t i = 0; i < digest_length; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  const char* first = name.data() + digest_length + marker.size();
  const char* last = name.data() + name.size();
  pid_t pid = 0;
  auto [end, error] = std::from_chars(first, last, pid);
  if (error != std::errc{} || end != last || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::size_t remove_stale_media_temporaries(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto owner = temporary_owner(it->path().filename().string());
    if (!owner || *owner == ::getpid()) continue;
    if (kestrin_common::process_exists(*owner)) continue;  // that process may still be writing
    std::error_code ignored;
    if (fs::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace kestrin_browser::media
