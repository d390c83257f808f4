/*
 * Turns library entries into files that can be opened, and builds the library from the signed
 * catalog. An open tries the current release first and falls back to what is already on disk; a
 * refresh takes an envelope from its source, lets the repository accept it or fall back, and
 * builds a library from the result. A null catalog_ means there is no source, which
 * refresh_catalog and saved_library test before anything else. The free functions at the end wrap
 * these steps as tasks and a job.
 */
#include "kestrin_browser/delivery/browser_delivery.h"

#include <cstdio>

#include "kestrin_browser/catalog/catalog_providers.h"
#include "kestrin_common/unix_time.h"

namespace kestrin_browser::delivery {

namespace fs = std::filesystem;

namespace {
// The error_code overload does not throw for file system errors: a path that cannot be examined
// counts as not being a file.
bool is_existing_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}
}  // namespace

BrowserDelivery::BrowserDelivery(catalog::CatalogAudience audience, library::BrowserLibrary library,
                                 std::shared_ptr<cache::ArtifactCache> cache, std::shared_ptr<const CatalogDelivery> catalog)
    : audience_(std::move(audience)), library_(std::move(library)), cache_(std::move(cache)), catalog_(std::move(catalog)) {}

BrowserDelivery BrowserDelivery::bundled_only(library::BrowserLibrary library, std::shared_ptr<cache::ArtifactCache> cache) {
  return BrowserDelivery({}, std::move(library), std::move(cache), nullptr);
}

BrowserDelivery BrowserDelivery::with_catalog(library::BrowserLibrary library, catalog::CatalogAudience audience,
                                              configuration::CatalogSource source, catalog::CatalogRepository repository,
                                              std::shared_ptr<cache::ArtifactCache> cache) {
  auto catalog = std::make_shared<const CatalogDelivery>(CatalogDelivery{std::move(source), std::move(repository)});
  return BrowserDelivery(std::move(audience), std::move(library), std::move(cache), std::move(catalog));
}

sarvo::Task<std::expected<PreparedExperience, DeliveryError>> BrowserDelivery::prepare_experience(
    library::PublishedExperience entry, std::uint64_t now_unix_ms, cache::ProgressCallback& progress) const {
  // 1. A shipped entry opens from its own file, without taking the install lock.
  if (const auto* bundled = std::get_if<library::ExperienceSource::Bundled>(&entry.source.value)) {
    if (is_existing_regular_file(bundled->path)) co_return PreparedExperience{bundled->path, std::nullopt};
    co_return std::unexpected(DeliveryError{DeliveryError::NotInstalled{entry.title}});
  }
  // The reference points into `entry`, which is a by-value parameter and so lives in the coroutine
  // frame. It therefore stays valid across the co_await below.
  const auto& source = std::get<library::ExperienceSource::Catalog>(entry.source.value);

  // 2. The catalog's release, downloaded if need be.
  auto downloaded = co_await cache_->download(source.manifest, progress, now_unix_ms);
  // A successful download yields only a path, so the version comes from the manifest that was
  // requested.
  if (downloaded) co_return PreparedExperience{std::move(*downloaded), source.manifest.version};

  // 3. After a failure, with the install lock released: an installed release of any version, or
  // the shipped entry's file this catalog entry replaced.
  auto offline = cache_->offline_release(entry.id);
  // When the lookup itself fails, its error is returned and the download's error is dropped.
  if (!offline) co_return std::unexpected(DeliveryError{DeliveryError::Cache{std::move(offline.error())}});
  if (*offline) {
    // The first dereference opens the expected, the second the optional. If the catalog offers
    // 2.0, its download fails and 1.4 is installed, both the reported state and the result name
    // 1.4.
    auto& release = **offline;
    // The state names the release actually handed out.
    progress(cache::InstallState{cache::InstallState::Installed{release.path, release.version, false}});
    // The moves must follow the progress call, which still reads the path and version of
    // `release`.
    co_return PreparedExperience{std::move(release.path), std::move(release.version)};
  }
  // Reached only when no installed release was found. The shipped file has no release version to
  // give, so the result carries none.
  if (source.bundled_path && is_existing_regular_file(*source.bundled_path)) {
    co_return PreparedExperience{*source.bundled_path, std::nullopt};
  }
  // The lookup worked but found nothing usable, so the download's failure is the one worth
  // reporting.
  co_return std::unexpected(DeliveryError{DeliveryError::Cache{std::move(downloaded.error())}});
}

// The new library is always built on library_, which this const method leaves alone, so entries
// from an earlier refresh are not carried into the next.
sarvo::Task<std::expected<std::optional<CatalogRefresh>, DeliveryError>> BrowserDelivery::refresh_catalog() const {
  // 1. Without a catalog source nothing is read, fetched or written.
  if (!catalog_) co_return std::optional<CatalogRefresh>();

  // 2. The envelope from the source; a failure goes on to the repository's fallback.
  std::expected<std::string, catalog::CatalogError> provided;
  if (const auto* remote = std::get_if<configuration::CatalogSource::Remote>(&catalog_->source.value)) {
    auto provider = catalog::RemoteCatalogProvider::create(remote->url);
    // A URL the provider refuses ends the refresh here, without the cached copy. A failure of
    // load() is instead kept in `provided` and reaches the repository.
    if (!provider) co_return std::unexpected(DeliveryError{DeliveryError::Catalog{std::move(provider.error())}});
    provided = co_await provider->load();
  } else {
    const auto& local = std::get<configuration::CatalogSource::Local>(catalog_->source.value);
    provided = catalog::LocalCatalogProvider(local.path).load();
  }

  // 3. Accepted, or the verified cached copy.
  auto load = catalog_->repository.remote_or_cached(provided);
  // An error here means that neither the delivered catalog nor the cached copy could be used.
  if (!load) co_return std::unexpected(DeliveryError{DeliveryError::Catalog{std::move(load.error())}});

  // 4. The library for this client.
  auto refreshed = library::BrowserLibrary::with_remote_catalog(library_, load->manifest, audience_);
  if (!refreshed) co_return std::unexpected(DeliveryError{DeliveryError::Library{std::move(refreshed.error())}});
  co_return CatalogRefresh{std::move(*refreshed), std::move(load->fallback_reason), load->from_cache};
}

std::expected<std::optional<library::BrowserLibrary>, DeliveryError> BrowserDelivery::saved_library() const {
  if (!catalog_) return std::nullopt;
  // This matches the refusal in refresh_catalog, so no saved library is shown for a URL whose
  // refresh is bound to fail. For a local source `remote` is null and the check is skipped.
  if (const auto* remote = std::get_if<configuration::CatalogSource::Remote>(&catalog_->source.value);
      remote && !catalog::RemoteCatalogProvider::is_accepted_url(remote->url)) {
    return std::nullopt;
  }
  // Asked before loading, so that a first run answers nothing and an error means that a copy
  // exists but cannot be used.
  if (!catalog_->repository.has_cached_copy()) return std::nullopt;
  auto saved = catalog_->repository.load_cached();
  if (!saved) return std::unexpected(DeliveryError{DeliveryError::Catalog{std::move(saved.error())}});
  auto library = library::BrowserLibrary::with_remote_catalog(library_, *saved, audience_);
  if (!library) return std::unexpected(DeliveryError{DeliveryError::Library{std::move(library.error())}});
  // `*library` is an lvalue inside the expected, so without the move the library would be copied.
  return std::move(*library);
}

sarvo::Task<std::expected<PreparedExperience, std::string>> delivery_task(library::PublishedExperience entry,
                                                                           BrowserDelivery delivery,
                                                                           cache::ProgressCallback progress) {
  const std::uint64_t now = kestrin_common::unix_ms_now();
  // `progress` is held in this coroutine's frame, which keeps the reference given to
  // prepare_experience valid until that task has finished.
  auto prepared = co_await delivery.prepare_experience(std::move(entry), now, progress);
  if (!prepared) co_return std::unexpected(display_text(prepared.error()));
  co_return std::move(*prepared);
}

// The handle is taken by value because refresh_catalog uses its object after suspending; the copy
// in this frame keeps that object alive.
sarvo::Task<std::expected<std::optional<CatalogRefresh>, DeliveryError>> refresh_task(BrowserDelivery delivery) {
  auto refreshed = co_await delivery.refresh_catalog();
  co_return refreshed;
}

std::expected<std::set<std::string>, DeliveryError> cache_index_job(const BrowserDelivery& delivery) {
  // A failed clean-up does not stop the job: the installed releases can still be listed, so only
  // the listing's own failure is returned.
  if (auto cleaned = delivery.cache()->cleanup_interrupted_downloads(); !cleaned) {
    const auto text = cache::display_text(cleaned.error());
    std::fprintf(stderr, "could not clean interrupted browser downloads: %s\n", text.c_str());
  }
  auto ids = delivery.cache()->installed_experience_ids();
  if (!ids) return std::unexpected(DeliveryError{DeliveryError::Cache{std::move(ids.error())}});
  return std::move(*ids);
}

}  // namespace kestrin_browser::delivery
