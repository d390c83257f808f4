#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kestrin_browser/catalog/catalog_error.h"
#include "kestrin_browser/catalog/catalog_keyring.h"
#include "kestrin_browser/catalog/catalog_manifest.h"

namespace kestrin_browser::catalog {

// The catalog in use after a refresh; `fallback_reason` (the failure's display text) is present
// exactly when the verified cached copy had to be used.
struct CatalogLoad {
  CatalogManifest manifest;
  std::optional<std::string> fallback_reason;
  bool from_cache = false;
};

// The last accepted signed envelope, kept byte for byte in one file, and the rules that keep an
// older or contradictory catalog from replacing it. The file is verified again on every read; the
// repository keeps nothing between calls and has no lock (the catalog refresh is its only user).
class CatalogRepository {
 public:
  CatalogRepository(std::filesystem::path path, CatalogKeyring keyring)
      : path_(std::move(path)), keyring_(std::move(keyring)) {}

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] const CatalogKeyring& keyring() const { return keyring_; }

  // The cached copy, verified and validated.
  [[nodiscard]] std::expected<CatalogManifest, CatalogError> load_cached() const;
  // Whether a copy has been kept at all; there is none before the first catalog is accepted.
  [[nodiscard]] bool has_cached_copy() const;
  // Verifies delivered envelope bytes, refuses a rollback or a conflicting catalog of the cached
  // revision, and stores the bytes as the new cached copy.
  [[nodiscard]] std::expected<CatalogManifest, CatalogError> accept_remote(std::string_view envelope) const;
  // Removes the temporary files that processes which ended before their rename left beside the
  // cached file; the number removed.
  std::size_t remove_stale_temporaries() const;
  // The delivered catalog if it is accepted, otherwise the verified cached copy with the reason.
  // Stale temporary files are removed first (once per refresh, so once per start).
  [[nodiscard]] std::expected<CatalogLoad, CatalogError> remote_or_cached(
      const std::expected<std::string, CatalogError>& provided) const;

 private:
  std::filesystem::path path_;
  CatalogKeyring keyring_;
};

}  // namespace kestrin_browser::catalog
