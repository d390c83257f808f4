/*
 * Turns environment variables into the browser's settings, with a default or an absent value where
 * one is unset. Three readers build on each other (raw bytes, valid UTF-8, not blank), and the
 * reader chosen for a variable decides what counts as unset. from_environment combines the catalog
 * source, the folders and the audience, while the folder and call-limit functions also work alone.
 * All of it reads through getenv, so no other thread may change the environment meanwhile.
 */
#include "kestrin_browser/configuration/browser_configuration.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "kestrin_browser/cache/artifact_cache.h"
#include "kestrin_browser/configuration/trust_manifest.h"
#include "kestrin_common/user_dirs.h"
#include "kestrin_common/utf8.h"
#include "kestrin_common/white_space.h"

namespace kestrin_browser::configuration {

namespace {

using kestrin_common::trim_white_space;

// A variable read as raw platform text: any bytes, the empty value included.
std::optional<std::string> raw_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  // Copied at once, because getenv returns a pointer into storage that a later change of the
  // environment may overwrite.
  return std::string(value);
}

// A variable read as Unicode text: a value that is not UTF-8 counts as unset.
std::optional<std::string> text_variable(const char* name) {
  auto value = raw_variable(name);
  if (value && !kestrin_common::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// A text variable whose blank value counts as unset; a non-blank one is kept exactly as read.
std::optional<std::string> non_blank_variable(const char* name) {
  auto value = text_variable(name);
  if (value && trim_white_space(*value).empty()) return std::nullopt;
  return value;
}

// Pieces are trimmed, empty ones dropped and repeated ones merged by the set: " a, ,b,a" gives "a"
// and "b".
std::set<std::string> split_entitlements(std::string_view list) {
  std::set<std::string> entitlements;
  while (true) {
    const auto comma = list.find(',');
    if (const auto piece = trim_white_space(list.substr(0, comma)); !piece.empty()) {
      entitlements.emplace(piece);
    }
    // Without a comma, substr above has already taken the whole rest, so the last piece is stored
    // before the loop ends.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return entitlements;
}

}  // namespace

std::optional<std::filesystem::path> default_state_dir() {
  const auto config = kestrin_common::user_config_dir();
  if (!config) return std::nullopt;
  return *config / "Kestrin" / "Browser";
}

std::filesystem::path state_dir_from_environment() {
  // Presence decides, not content: a variable set to empty text gives an empty path and the
  // default folder is not tried.
  if (const auto state = raw_variable("KESTRIN_BROWSER_STATE_DIR")) return *state;
  return default_state_dir().value_or("target/kestrin-browser-state");
}

std::filesystem::path cache_root_from_environment() {
  if (const auto cache = raw_variable("KESTRIN_BROWSER_CACHE_DIR")) return *cache;
  // The cache's own default folder; its error is dropped for the development folder.
  return cache::ArtifactCache::default_root().value_or("target/kestrin-browser-cache");
}

std::chrono::milliseconds guest_call_limit_from_environment() {
  constexpr std::uint64_t most = 3'600'000;
  const auto value = text_variable("KESTRIN_BROWSER_GUEST_CALL_LIMIT_MS");
  if (!value) return default_guest_call_limit;
  const std::string_view digits = trim_white_space(*value);
  // Only plain digits pass, so "-5", "+5", "1.5" and "10 s" all give the default.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return default_guest_call_limit;
  }
  std::uint64_t milliseconds = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
  // from_chars reports a number too large for 64 bits through `error`. Values out of range are not
  // clamped: " 250 " gives 250 ms, but "0" and "3600001" both give the default.
  if (error != std::errc{} || end != digits.data() + digits.size() || milliseconds < 1 || milliseconds > most) {
    return default_guest_call_limit;
  }
  return std::chrono::milliseconds(milliseconds);
}

std::expected<BrowserConfiguration, ConfigurationError> BrowserConfiguration::from_environment() {
  BrowserConfiguration configuration;

  // 1 to 3. The catalog source.
  const auto url = non_blank_variable("KESTRIN_BROWSER_CATALOG_URL");
  const auto path = raw_variable("KESTRIN_BROWSER_CATALOG_PATH");
  // The two variables are read differently: a blank URL counts as unset and does not conflict with
  // a path, while a path variable set to empty text still conflicts with a URL.
  if (url && path) return std::unexpected(ConfigurationError{ConfigurationError::ConflictingCatalogSources{}});
  if (url) {
    configuration.catalog_source = CatalogSource{CatalogSource::Remote{*url}};
  } else if (path) {
    configuration.catalog_source = CatalogSource{CatalogSource::Local{*path}};
  } else if (const auto fallback = trim_white_space(default_catalog_url()); !fallback.empty()) {
    // The built-in URL comes last, so either variable overrides it. When it is blank too,
    // catalog_source stays absent.
    configuration.catalog_source = CatalogSource{CatalogSource::Remote{std::string(fallback)}};
  }

  // 4. The state folder, which only places the catalog copy.
  const std::filesystem::path state_dir = state_dir_from_environment();

  // 5. The artifact cache.
  configuration.cache_root = cache_root_from_environment();

  // 6 and 7. The audience.
  configuration.client_id = non_blank_variable("KESTRIN_BROWSER_CLIENT_ID");
  if (const auto entitlements = text_variable("KESTRIN_BROWSER_ENTITLEMENTS")) {
    configuration.entitlements = split_entitlements(*entitlements);
  }

  // 8.
  configuration.catalog_cache_path = state_dir / "catalog.json";

  return configuration;
}

}  // namespace kestrin_browser::configuration
