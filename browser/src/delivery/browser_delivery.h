#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "kestrin_browser/cache/artifact_cache.h"
#include "kestrin_browser/cache/install_state.h"
#include "kestrin_browser/catalog/catalog_audience.h"
#include "kestrin_browser/catalog/catalog_repository.h"
#include "kestrin_browser/configuration/catalog_source.h"
#include "kestrin_browser/delivery/delivery_error.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/library/published_experience.h"
#include "sarvo/task.h"

namespace kestrin_browser::delivery {

// Where the signed catalog comes from, and the repository that keeps its accepted copy.
struct CatalogDelivery {
  configuration::CatalogSource source;
  catalog::CatalogRepository repository;
};

// A successful refresh: the library built from the catalog in use; the reason is present, and the
// flag set, exactly when the verified cached copy was used.
struct CatalogRefresh {
  library::BrowserLibrary library;
  std::optional<std::string> fallback_reason;
  bool from_cache = false;
};

// The artifact an open hands to the shell, and the version of the release it is (none for the
// local artifact of a shipped entry).
struct PreparedExperience {
  std::filesystem::path path;
  std::optional<std::string> version;
};

// The handle through which the chrome obtains runnable experiences. Copies share the library, the
// artifact cache (and so its install lock) and the catalog delivery; the audience is copied.
class BrowserDelivery {
 public:
  // No client id, no entitlements, no catalog.
  [[nodiscard]] static BrowserDelivery bundled_only(library::BrowserLibrary library,
                                                    std::shared_ptr<cache::ArtifactCache> cache);
  [[nodiscard]] static BrowserDelivery with_catalog(library::BrowserLibrary library, catalog::CatalogAudience audience,
                                                    configuration::CatalogSource source,
                                                    catalog::CatalogRepository repository,
                                                    std::shared_ptr<cache::ArtifactCache> cache);

  [[nodiscard]] const catalog::CatalogAudience& audience() const { return audience_; }
  [[nodiscard]] const library::BrowserLibrary& library() const { return library_; }
  [[nodiscard]] const std::shared_ptr<cache::ArtifactCache>& cache() const { return cache_; }
  [[nodiscard]] const CatalogDelivery* catalog() const { return catalog_.get(); }

  // Turns a library entry into a verified artifact on disk: a shipped entry's file, the installed
  // current release, a fresh download, or after a failure an older installed release or the shipped
  // entry's file. Reports its progress through the callback, which must outlive the task.
  [[nodiscard]] sarvo::Task<std::expected<PreparedExperience, DeliveryError>> prepare_experience(
      library::PublishedExperience entry, std::uint64_t now_unix_ms, cache::ProgressCallback& progress) const;

  // Brings in the signed catalog from its source (falling back to the verified cached copy) and
  // builds the library for the audience from it. Nothing when there is no catalog source.
  [[nodiscard]] sarvo::Task<std::expected<std::optional<CatalogRefresh>, DeliveryError>> refresh_catalog() const;

  // The library for the audience built from the verified catalog an earlier run saved, so that the
  // chrome can show it while the refresh waits on its source, which may take as long as the
  // server does. Nothing when there is no catalog source, when the source is a URL the refresh
  // refuses (that failure never falls back to the saved copy), or when no copy is saved yet; the
  // error when the saved copy cannot be read, no longer verifies or gives no library. Reads and
  // verifies the file: for the blocking pool.
  [[nodiscard]] std::expected<std::optional<library::BrowserLibrary>, DeliveryError> saved_library() const;

 private:
  BrowserDelivery(catalog::CatalogAudience audience, library::BrowserLibrary library,
                  std::shared_ptr<cache::ArtifactCache> cache, std::shared_ptr<const CatalogDelivery> catalog);

  catalog::CatalogAudience audience_;
  library::BrowserLibrary library_;
  std::shared_ptr<cache::ArtifactCache> cache_;
  std::shared_ptr<const CatalogDelivery> catalog_;
};

// The delivery task of one open: prepares the entry with the current time and finishes with the
// artifact or the error's display text. It owns its copies and the callback (and with it the
// sending end of the chrome's install-state channel), which it releases when it ends.
[[nodiscard]] sarvo::Task<std::expected<PreparedExperience, std::string>> delivery_task(
    library::PublishedExperience entry, BrowserDelivery delivery, cache::ProgressCallback progress);

// The catalog refresh task: awaits refresh_catalog once on its own copy of the handle.
[[nodiscard]] sarvo::Task<std::expected<std::optional<CatalogRefresh>, DeliveryError>> refresh_task(BrowserDelivery delivery);

// The cache index job, for the blocking pool: removes the downloads an earlier run left unfinished
// (a failure is one line on standard error) and answers the experiences with an installed release.
[[nodiscard]] std::expected<std::set<std::string>, DeliveryError> cache_index_job(const BrowserDelivery& delivery);

}  // namespace kestrin_browser::delivery
