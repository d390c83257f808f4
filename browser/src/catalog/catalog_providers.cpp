/*
 * Fetches the raw bytes of a signed catalog from a file or over HTTPS. Neither provider parses or
 * verifies them; that is left to CatalogKeyring. Failures come back as CatalogError, so both
 * sources can be handled alike.
 */
#include "kestrin_browser/catalog/catalog_providers.h"

#include <limits>

#include "kestrin_browser/catalog/catalog_keyring.h"
#include "kestrin_browser/http/client.h"
#include "kestrin_common/read_file.h"

namespace kestrin_browser::catalog {

std::expected<std::string, CatalogError> LocalCatalogProvider::load() const {
  auto bytes = kestrin_common::read_file(path_);
  if (!bytes) return std::unexpected(CatalogError{CatalogError::Io{path_, bytes.error().message()}});
  return std::move(*bytes);
}

RemoteCatalogProvider::RemoteCatalogProvider(std::string url, std::shared_ptr<http::HttpClient> client)
    : url_(std::move(url)), client_(std::move(client)) {}

std::expected<RemoteCatalogProvider, CatalogError> RemoteCatalogProvider::create(std::string url) {
  // The URL is tested before a client is made, and since the constructor is private, outside code
  // can get a new provider for a URL only through this test.
  if (!is_accepted_url(url)) return std::unexpected(CatalogError{CatalogError::InsecureUrl{std::move(url)}});
  return RemoteCatalogProvider(std::move(url), std::make_shared<http::HttpClient>());
}

// The coroutine reads url_ and client_ through this, so the provider must outlive the running
// task.
sarvo::Task<std::expected<std::string, CatalogError>> RemoteCatalogProvider::load() const {
  auto failed = [](std::string message) { return std::unexpected(CatalogError{CatalogError::RequestFailed{std::move(message)}}); };
  auto too_large = [](std::uint64_t bytes) { return std::unexpected(CatalogError{CatalogError::TooLarge{bytes}}); };

  auto response = co_await client_->get(url_);
  if (!response) co_return failed(response.error().message);
  const long status = response->status();
  if (status >= 400 && status <= 599) co_return failed(response->status_error()->message);
  // A declared length over the limit is refused before any of the body is read; without a
  // declaration the loop below enforces the limit.
  if (const auto declared = response->content_length(); declared && *declared > MAX_CATALOG_BYTES) {
    co_return too_large(*declared);
  }
  std::string body;
  for (;;) {
    auto chunk = co_await response->next_chunk();
    if (!chunk) co_return failed(chunk.error().message);
    // An empty optional marks the end of the body, while a failed chunk discards what was
    // collected so far.
    if (!*chunk) break;
    const auto& bytes = **chunk;
    // The sum stops at the largest 64-bit value instead of wrapping round to a small one that
    // would pass the test. With 4000000 bytes held and a chunk of 200000, grown is 4200000, and
    // TooLarge is returned before the chunk is appended. A total of exactly 4194304 is still
    // accepted.
    const std::uint64_t grown = bytes.size() > std::numeric_limits<std::uint64_t>::max() - body.size()
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : body.size() + bytes.size();
    if (grown > MAX_CATALOG_BYTES) co_return too_large(grown);
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  co_return body;
}

}  // namespace kestrin_browser::catalog
