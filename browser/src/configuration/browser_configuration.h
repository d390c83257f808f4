#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "kestrin_browser/configuration/catalog_source.h"
#include "kestrin_browser/configuration/configuration_error.h"

namespace kestrin_browser::delivery {
class BrowserDelivery;
}
namespace kestrin_browser::library {
class BrowserLibrary;
}
namespace kestrin_browser::preferences {
struct BrowserPreferences;
}

namespace kestrin_browser::configuration {

// How long one call into a running experience may take when the environment does not say.
inline constexpr std::chrono::milliseconds default_guest_call_limit{10'000};

// What catalog handling and artifact delivery need to know, read once at start-up.
struct BrowserConfiguration {
  std::optional<CatalogSource> catalog_source;  // absent: the browser runs without a catalog
  std::filesystem::path catalog_cache_path;     // the state folder joined with "catalog.json"
  std::filesystem::path cache_root;             // root folder of the artifact cache
  std::optional<std::string> client_id;
  std::set<std::string> entitlements;

  // Reads KESTRIN_BROWSER_CATALOG_URL, _CATALOG_PATH, _STATE_DIR, _CACHE_DIR, _CLIENT_ID and
  // _ENTITLEMENTS and the per-user folders; touches no file. Fails only when both catalog
  // variables are set. The guest call limit is read apart (guest_call_limit_from_environment), so
  // that it holds for the bundled experiences too when this fails.
  [[nodiscard]] static std::expected<BrowserConfiguration, ConfigurationError> from_environment();

  // The delivery set-up: the keyrings of the compiled-in trust manifest, the artifact cache with the
  // preferences' cache limit, and the process's single delivery handle (see delivery_setup.h).
  [[nodiscard]] std::expected<kestrin_browser::delivery::BrowserDelivery, ConfigurationError> delivery(
      kestrin_browser::library::BrowserLibrary library,
      const kestrin_browser::preferences::BrowserPreferences& preferences) const;
};

// The per-user state folder: the configuration folder joined with "Kestrin" and "Browser"; nothing
// when the platform has no configuration folder.
[[nodiscard]] std::optional<std::filesystem::path> default_state_dir();

// The state folder, which holds the catalog copy and the preferences: KESTRIN_BROWSER_STATE_DIR as
// raw text, else the per-user state folder, else "target/kestrin-browser-state".
[[nodiscard]] std::filesystem::path state_dir_from_environment();

// The artifact cache's root folder: KESTRIN_BROWSER_CACHE_DIR as raw text, else the cache's default
// folder, else "target/kestrin-browser-cache".
[[nodiscard]] std::filesystem::path cache_root_from_environment();

// The guest call limit: KESTRIN_BROWSER_GUEST_CALL_LIMIT_MS when it is a whole number of
// milliseconds from 1 to 3600000 (one hour), surrounding white space allowed; otherwise (unset,
// blank, not UTF-8 or anything else) 10 seconds.
[[nodiscard]] std::chrono::milliseconds guest_call_limit_from_environment();

}  // namespace kestrin_browser::configuration
