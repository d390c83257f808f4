/*
 * Builds the delivery handle from the configuration, the trust manifest, the library and the
 * preferences. The manifest and both keyrings are processed before the catalog source is looked
 * at, so one malformed key stops even a set-up without a catalog. The artifact cache is then
 * created and handed to whichever kind of delivery follows. BrowserConfiguration::delivery runs
 * the same steps with the compiled-in manifest.
 */
#include "kestrin_browser/configuration/delivery_setup.h"

#include <memory>

#include "kestrin_browser/cache/artifact_cache.h"
#include "kestrin_browser/catalog/catalog_keyring.h"
#include "kestrin_browser/catalog/catalog_repository.h"
#include "kestrin_browser/configuration/trust_manifest.h"

namespace kestrin_browser::configuration {

namespace {

// Manifest and key failures share this one kind, so the text of either parser ends up behind the
// same prefix when displayed.
ConfigurationError invalid_trust(std::string message) {
  return ConfigurationError{ConfigurationError::InvalidTrust{std::move(message)}};
}

// Parses every key of the list into the keyring, in order; the first bad key refuses the whole list.
template <class Keyring>
std::expected<Keyring, ConfigurationError> keyring_of(const std::vector<TrustedKey>& keys) {
  Keyring keyring;
  for (const auto& key : keys) {
    auto parsed = parse_key(key.public_key_hex);
    // Leaving here drops the local keyring with the keys inserted so far, so no caller gets a
    // partly filled one.
    if (!parsed) return std::unexpected(invalid_trust(std::move(parsed.error())));
    keyring.insert(key.key_id, *parsed);
  }
  return keyring;
}

}  // namespace

std::expected<delivery::BrowserDelivery, ConfigurationError> build_delivery(const BrowserConfiguration& configuration,
                                                                            std::string_view trust_manifest_json,
                                                                            library::BrowserLibrary library,
                                                                            const preferences::BrowserPreferences& preferences) {
  // 1. The trust manifest.
  auto trust = read_trust_manifest(trust_manifest_json);
  if (!trust) return std::unexpected(invalid_trust(std::move(trust.error())));
  // 2 and 3. The two keyrings.
  auto catalog_keys = keyring_of<catalog::CatalogKeyring>(trust->catalog_keys);
  if (!catalog_keys) return std::unexpected(std::move(catalog_keys.error()));
  auto artifact_keys = keyring_of<cache::ArtifactKeyring>(trust->artifact_keys);
  if (!artifact_keys) return std::unexpected(std::move(artifact_keys.error()));
  // 4. The artifact cache.
  auto cache = std::make_shared<cache::ArtifactCache>(configuration.cache_root, preferences.cache_limit_bytes,
                                                      std::move(*artifact_keys));
  // 5. Without a catalog source.
  if (!configuration.catalog_source) return delivery::BrowserDelivery::bundled_only(std::move(library), std::move(cache));
  // 6. With one: local catalogs are verified with the catalog keys too.
  if (trust->catalog_keys.empty()) {
    return std::unexpected(ConfigurationError{ConfigurationError::MissingCatalogKeys{}});
  }
  // The client id and entitlements are copied, since the configuration is const and remains the
  // caller's.
  catalog::CatalogAudience audience{configuration.client_id, configuration.entitlements};
  // The keyring moves into the repository, which needs it for every later verification of an
  // envelope.
  catalog::CatalogRepository repository(configuration.catalog_cache_path, std::move(*catalog_keys));
  return delivery::BrowserDelivery::with_catalog(std::move(library), std::move(audience), *configuration.catalog_source,
                                                 std::move(repository), std::move(cache));
}

// Being defined here, this member leaves browser_configuration.cpp with only forward declarations
// of the delivery, library and preferences types.
std::expected<delivery::BrowserDelivery, ConfigurationError> BrowserConfiguration::delivery(
    library::BrowserLibrary library, const preferences::BrowserPreferences& preferences) const {
  return build_delivery(*this, compiled_trust_manifest(), std::move(library), preferences);
}

}  // namespace kestrin_browser::configuration
