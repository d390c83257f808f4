#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "kestrin_browser/catalog/catalog_error.h"
#include "sarvo/task.h"

namespace kestrin_browser::http {
class HttpClient;
}

namespace kestrin_browser::catalog {

// A catalog file the user configured.
class LocalCatalogProvider {
 public:
  explicit LocalCatalogProvider(std::filesystem::path path) : path_(std::move(path)) {}

  // The whole file; no size limit of its own (verification has one).
  [[nodiscard]] std::expected<std::string, CatalogError> load() const;

 private:
  std::filesystem::path path_;
};

// The HTTPS catalog endpoint, fetched with one plain GET through a client made for this provider.
class RemoteCatalogProvider {
 public:
  // Refuses a URL that does not begin with "https://".
  [[nodiscard]] static std::expected<RemoteCatalogProvider, CatalogError> create(std::string url);
  // Whether create() takes the URL.
  [[nodiscard]] static bool is_accepted_url(std::string_view url) { return url.starts_with("https://"); }

  // The envelope bytes: a final status from 400 to 599 is RequestFailed, and a body declared or
  // growing beyond 4194304 bytes is TooLarge (it is never buffered past that).
  [[nodiscard]] sarvo::Task<std::expected<std::string, CatalogError>> load() const;

 private:
  RemoteCatalogProvider(std::string url, std::shared_ptr<http::HttpClient> client);
  std::string url_;
  std::shared_ptr<http::HttpClient> client_;
};

}  // namespace kestrin_browser::catalog
