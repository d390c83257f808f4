#include "kestrin_browser/catalog/catalog_repository.h"

#include <filesystem>

#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/read_file.h"

namespace kestrin_browser::catalog {

std::expected<CatalogManifest, CatalogError> CatalogRepository::load_cached() const {
  auto bytes = kestrin_common::read_file(path_);
  if (!bytes) return std::unexpected(CatalogError{CatalogError::Io{path_, bytes.error().message()}});
  return keyring_.verify_signed_catalog(*bytes);
}

bool CatalogRepository::has_cached_copy() const {
  std::error_code ec;
  return std::filesystem::exists(path_, ec) || ec;
}

std::expected<CatalogManifest, CatalogError> CatalogRepository::accept_remote(std::string_view envelope) const {
  auto received = keyring_.verify_signed_catalog(envelope);
  if (!received) return std::unexpected(std::move(received.error()));

  // Only a cached copy that still verifies can refuse the new catalog.
  if (auto cached = load_cached()) {
    if (received->revision < cached->revision) {
      return std::unexpected(CatalogError{CatalogError::Rollback{cached->revision, received->revision}});
    }
    if (received->revision == cached->revision && *received != *cached) {
      return std::unexpected(CatalogError{CatalogError::RevisionConflict{received->revision}});
    }
  }

  if (auto stored = kestrin_common::atomic_replace(path_, envelope); !stored) {
    // The error names the folder, the temporary file or the cache file, by the step that failed.
    return std::unexpected(CatalogError{CatalogError::Io{stored.error().path, stored.error().message}});
  }
  return received;
}

std::size_t CatalogRepository::remove_stale_temporaries() const {
  return kestrin_common::remove_stale_temporaries(path_.has_parent_path() ? path_.parent_path() : ".",
                                                  path_.stem().native());
}

std::expected<CatalogLoad, CatalogError> CatalogRepository::remote_or_cached(
    const std::expected<std::string, CatalogError>& provided) const {
  remove_stale_temporaries();
  std::expected<CatalogManifest, CatalogError> accepted =
      provided ? accept_remote(*provided) : std::expected<CatalogManifest, CatalogError>(std::unexpected(provided.error()));
  if (accepted) return CatalogLoad{std::move(*accepted), std::nullopt, false};

  auto cached = load_cached();
  if (!cached) {
    // With no copy kept yet (a first start) the failure that sent us to the copy is the cause to
    // report: "no such file" for a file the user never knew of would hide an unreachable server or
    // a catalog that does not verify.
    if (!has_cached_copy()) return std::unexpected(std::move(accepted.error()));
    return std::unexpected(std::move(cached.error()));
  }
  return CatalogLoad{std::move(*cached), display_text(accepted.error()), true};
}

}  // namespace kestrin_browser::catalog
