#pragma once

#include <optional>
#include <set>
#include <string>

#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/media/browser_media_provider.h"
#include "sarvo/task.h"
#include "zembra/signal.h"

// The chrome's start-up work, each run once as a task of the chrome component on the UI thread; the
// slow parts run on the asynchronous runtime entered on that thread, and only the cells change here.
namespace kestrin_browser::ui {

// Removes the downloads an earlier run left unfinished and adds the experiences with a verified
// installed release to `installed_ids` (nothing is removed). Failures are one line on standard error.
sarvo::Task<void> cache_index_task(delivery::BrowserDelivery delivery, zembra::Signal<std::set<std::string>> installed_ids);

// Refreshes the signed catalog once. While the request is out, the library of the verified
// catalog an earlier run saved, when there is one, is registered with the media provider and
// becomes `library_state`; a saved copy that cannot be used is one line on standard error, and
// the library stays the one the run started with. A new library from the refresh is registered,
// becomes `library_state` and clears `catalog_notice`; a failure keeps the library and sets the
// notice. `library_read` is set once a library the run can go on with is in use (the saved one,
// the start's when the saved one is unusable, or whatever the refresh ends with): from then on an
// empty section may say so.
sarvo::Task<void> catalog_refresh_task(media::BrowserMediaProvider media, delivery::BrowserDelivery delivery,
                                       zembra::Signal<library::BrowserLibrary> library_state,
                                       zembra::Signal<std::optional<std::string>> catalog_notice,
                                       zembra::Signal<bool> library_read);

}  // namespace kestrin_browser::ui
