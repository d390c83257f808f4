#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kestrin_browser/address/kestrin_address.h"
#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/media/browser_media_provider.h"
#include "kestrin_browser/preferences/browser_preferences.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_browser/ui/preference_persistence.h"
#include "zembra/signal.h"

// The chrome's start-up services and preference operations that catalog and delivery rely on.
namespace kestrin_browser::ui {

// The preference store: KESTRIN_BROWSER_STATE_DIR joined with "preferences.json" when that variable
// is set, else the default file. On failure writes "browser preferences will not persist: <error>"
// to standard error and answers a store without a file holding the defaults.
[[nodiscard]] preferences::PreferenceStore browser_preferences();

// The library the browser starts with: no experiences. The catalog refresh brings them.
[[nodiscard]] library::BrowserLibrary browser_library();

struct BrowserDeliverySetup {
  delivery::BrowserDelivery delivery;
  // "Browser configuration error: <error>" when the configuration failed, for the chrome to show.
  std::optional<std::string> notice;
};

// The configuration's delivery handle, or on failure (written to standard error) the fallback.
[[nodiscard]] BrowserDeliverySetup browser_delivery(const library::BrowserLibrary& library,
                                                   const preferences::BrowserPreferences& preferences);

// A delivery without catalog source, over KESTRIN_BROWSER_CACHE_DIR, else the default cache folder,
// else "target/kestrin-browser-cache", with an empty artifact keyring.
[[nodiscard]] BrowserDeliverySetup fallback_delivery(const library::BrowserLibrary& library,
                                                    const preferences::BrowserPreferences& preferences,
                                                    std::optional<std::string> notice);

// The chrome's image provider with the built-in assets, over the media cache folder
// KESTRIN_BROWSER_MEDIA_CACHE_DIR, else the per-user cache folder's Kestrin/Browser/media, else
// "target/kestrin-browser-media"; stale temporaries of ended processes are removed from it, and the
// library's media are registered. Fetches run on the runtime entered on this thread. The built-in
// images of `early_decodes` are answered decoded.
[[nodiscard]] media::BrowserMediaProvider browser_media_provider(
    const library::BrowserLibrary& library, std::shared_ptr<const media::EarlyImageDecodes> early_decodes = nullptr);

// The start page for "kestrin://start", "home" or "start" (any ASCII case, blanks around allowed);
// an experience address when the library has that id; otherwise the entry whose id or title matches
// the text; nothing when the text names no published experience.
[[nodiscard]] std::optional<address::KestrinAddress> resolve_browser_address(const library::BrowserLibrary& library,
                                                                             std::string_view text);

// Toggles the favourite on the chrome's copy at once (the next render shows it) and queues the
// store's toggle behind the chrome's earlier preference changes.
void toggle_browser_favourite(const zembra::Signal<preferences::BrowserPreferences>& snapshot,
                              preferences::PreferenceStore store, std::string experience_id,
                              const PreferencePersistence& persistence);

// Records the open now (Unix milliseconds, 0 before 1970) on the chrome's copy at once and queues the
// store's record behind the chrome's earlier preference changes.
void note_browser_open(const zembra::Signal<preferences::BrowserPreferences>& snapshot, preferences::PreferenceStore store,
                       std::string experience_id, const PreferencePersistence& persistence);

}  // namespace kestrin_browser::ui
