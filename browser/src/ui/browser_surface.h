#pragma once

// The browser product as the shell runs it: preferences, library, delivery, the chrome's media
// provider and its document view, tied to the shell by the capture rules, the clear colour and the
// header's height.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/media/browser_media_provider.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_browser/soak/soak.h"
#include "quarvell/commands.h"
#include "quarvell/product_surface.h"

namespace kestrin_browser {

struct BrowserLaunchOptions {
  // An experience id to open in tab 1 on the chrome's first render.
  std::optional<std::string> initial_address;
  // When present, a soak run is started over the developer hub.
  std::optional<std::pair<soak::LocalSoakConfig, soak::ExitStatusCell>> soak;
  // The library to start with instead of an empty one.
  std::optional<library::BrowserLibrary> library;
  // Built-in images whose decodes the entry started before the window (the media provider hands
  // them to the chrome document); none: the document decodes them.
  std::shared_ptr<const media::EarlyImageDecodes> early_decodes;
};

// Called once by the shell, on the main thread with the asynchronous runtime entered.
[[nodiscard]] quarvell::ProductSurface build_surface(quarvell::ProductHostContext context, BrowserLaunchOptions options);

// What build_surface sets up from the environment before the chrome: the preferences, the library
// and its delivery with the start-up notice.
struct BrowserServices {
  preferences::PreferenceStore preferences;
  library::BrowserLibrary library;
  delivery::BrowserDelivery delivery;
  std::optional<std::string> notice;
};

// build_surface over services the caller set up (the window tests' delivery trusts keys made at
// test time, not the compiled-in ones); the options' library is not consulted.
[[nodiscard]] quarvell::ProductSurface build_surface_with(quarvell::ProductHostContext context,
                                                          BrowserLaunchOptions options, BrowserServices services);

}  // namespace kestrin_browser
