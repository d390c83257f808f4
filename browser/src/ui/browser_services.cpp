/*
 * Sets up what the chrome needs at start-up and handles address lookup and preference changes
 * afterwards. Set-up favours a degraded browser over none: a preference store that won't open is
 * replaced by one in memory, and a failed configuration by a delivery with bundled experiences
 * only. The library must exist before delivery and the media provider, as both are built from it.
 * Preference changes go first to the chrome's signal and then to the store through the persistence
 * runner.
 */
#include "kestrin_browser/ui/browser_services.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "kestrin_browser/cache/artifact_cache.h"
#include "kestrin_browser/configuration/browser_configuration.h"
#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/unix_time.h"
#include "kestrin_common/user_dirs.h"
#include "kestrin_common/white_space.h"

namespace kestrin_browser::ui {

preferences::PreferenceStore browser_preferences() {
  const char* state_dir = std::getenv("KESTRIN_BROWSER_STATE_DIR");
  // A variable that is set but empty still counts as set; the file is then the relative path
  // "preferences.json".
  auto store = state_dir != nullptr ? preferences::PreferenceStore::open(std::filesystem::path(state_dir) / "preferences.json")
                                    : preferences::PreferenceStore::open_default();
  if (store) return std::move(*store);
  const auto text = display_text(store.error());
  std::fprintf(stderr, "browser preferences will not persist: %s\n", text.c_str());
  return preferences::PreferenceStore::in_memory();
}

library::BrowserLibrary browser_library() { return library::BrowserLibrary(); }

// Two steps can fail, reading the configuration and building a delivery from it. Either one ends
// in fallback_delivery with a notice, while success leaves the notice empty.
BrowserDeliverySetup browser_delivery(const library::BrowserLibrary& library, const preferences::BrowserPreferences& preferences) {
  auto configuration = configuration::BrowserConfiguration::from_environment();
  if (!configuration) {
    std::string notice = "Browser configuration error: " + display_text(configuration.error());
    std::fprintf(stderr, "%s; using bundled experiences\n", notice.c_str());
    return fallback_delivery(library, preferences, std::move(notice));
  }
  auto made = configuration->delivery(library, preferences);
  if (!made) {
    const auto text = display_text(made.error());
    std::fprintf(stderr, "browser catalog is disabled: %s\n", text.c_str());
    return fallback_delivery(library, preferences, "Browser configuration error: " + text);
  }
  return BrowserDeliverySetup{std::move(*made), std::nullopt};
}

BrowserDeliverySetup fallback_delivery(const library::BrowserLibrary& library, const preferences::BrowserPreferences& preferences,
                                       std::optional<std::string> notice) {
  // The cache limit still comes from the user's preferences, even though the configuration was
  // rejected.
  auto artifact_cache = std::make_shared<cache::ArtifactCache>(configuration::cache_root_from_environment(),
                                                               preferences.cache_limit_bytes, cache::ArtifactKeyring{});
  return BrowserDeliverySetup{delivery::BrowserDelivery::bundled_only(library, std::move(artifact_cache)), std::move(notice)};
}

namespace {

std::filesystem::path media_cache_dir() {
  if (const char* configured = std::getenv("KESTRIN_BROWSER_MEDIA_CACHE_DIR")) return configured;
  if (auto user_cache = kestrin_common::user_cache_dir()) return *user_cache / "Kestrin" / "Browser" / "media";
  return "target/kestrin-browser-media";
}

}  // namespace

media::BrowserMediaProvider browser_media_provider(const library::BrowserLibrary& library,
                                                   std::shared_ptr<const media::EarlyImageDecodes> early_decodes) {
  // Handle::current() needs the runtime to be entered on the calling thread, so this can't run
  // before that.
  media::BrowserMediaProvider provider(sarvo::Handle::current(), media_cache_dir(), media::builtin_assets(),
                                       std::move(early_decodes));
  (void)media::remove_stale_media_temporaries(provider.cache_dir());
  provider.register_library(library);
  return provider;
}

// The order of the checks decides ambiguous text. " Home " is trimmed and answers the start page
// before the library is asked, so an entry titled "Home" can't be reached by that title.
std::optional<address::KestrinAddress> resolve_browser_address(const library::BrowserLibrary& library, std::string_view text) {
  const auto trimmed = kestrin_common::trim_white_space(text);
  auto parsed = address::KestrinAddress::from_str(trimmed);
  if (parsed && parsed->is_start()) return *parsed;
  if (kestrin_common::equals_ignore_ascii_case(trimmed, "home") || kestrin_common::equals_ignore_ascii_case(trimmed, "start")) {
    return address::KestrinAddress::start();
  }
  // Start addresses have already returned, so a parsed address here carries an experience id and
  // the dereference below holds.
  if (parsed) {
    // A well-formed experience address names its id; no name lookup is tried for it.
    if (library.get(*parsed->experience_id()) != nullptr) return *parsed;
    return std::nullopt;
  }
  auto id = library.resolve_name_or_id(trimmed);
  if (!id) return std::nullopt;
  // An id found by name must still form a valid address; if it doesn't, the text counts as
  // unresolved.
  auto resolved = address::KestrinAddress::experience(std::move(*id));
  if (!resolved) return std::nullopt;
  return *resolved;
}

void toggle_browser_favourite(const zembra::Signal<preferences::BrowserPreferences>& snapshot,
                              preferences::PreferenceStore store, std::string experience_id,
                              const PreferencePersistence& persistence) {
  // The id is only borrowed here and moved into the queued task below, so the signal has to be
  // updated first.
  snapshot.update([&](preferences::BrowserPreferences& preferences) { (void)preferences.toggle_favourite(experience_id); });
  preferences::spawn_favourite_persistence(persistence.runner(), std::move(store), std::move(experience_id));
}

void note_browser_open(const zembra::Signal<preferences::BrowserPreferences>& snapshot, preferences::PreferenceStore store,
                       std::string experience_id, const PreferencePersistence& persistence) {
  // One clock reading serves both the chrome's copy and the stored record, so the two carry the
  // same time for this open.
  const std::uint64_t now = kestrin_common::unix_ms_now();
  snapshot.update([&](preferences::BrowserPreferences& preferences) { preferences.record_open(experience_id, now); });
  preferences::spawn_recent_persistence(persistence.runner(), std::move(store), std::move(experience_id), now);
}

}  // namespace kestrin_browser::ui
