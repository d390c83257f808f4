#include "kestrin_browser/ui/background_tasks.h"

#include <cstdio>
#include <utility>

#include "sarvo/join_handle.h"
#include "sarvo/runtime.h"

namespace kestrin_browser::ui {

sarvo::Task<void> cache_index_task(delivery::BrowserDelivery delivery, zembra::Signal<std::set<std::string>> installed_ids) {
  auto job = sarvo::spawn_blocking([delivery = std::move(delivery)] { return delivery::cache_index_job(delivery); });
  auto finished = co_await job;
  if (!finished) {
    std::fprintf(stderr, "browser cache index task failed: %s\n", sarvo::to_string(finished.error()).c_str());
    co_return;
  }
  if (!*finished) {
    std::fprintf(stderr, "could not index browser cache: %s\n", delivery::display_text(finished->error()).c_str());
    co_return;
  }
  installed_ids.update([&](std::set<std::string>& ids) { ids.insert((*finished)->begin(), (*finished)->end()); });
}

namespace {

using RefreshOutcome =
    sarvo::JoinHandle<std::expected<std::optional<delivery::CatalogRefresh>, delivery::DeliveryError>>::Result;

// The refresh's outcome in the cells: the library and the notice as the outcome says.
void take_refresh(const media::BrowserMediaProvider& media, RefreshOutcome finished,
                  const zembra::Signal<library::BrowserLibrary>& library_state,
                  const zembra::Signal<std::optional<std::string>>& catalog_notice) {
  if (!finished) {
    std::fprintf(stderr, "browser catalog worker failed; bundled catalog remains: %s\n",
                 sarvo::to_string(finished.error()).c_str());
    catalog_notice.set("The catalog refresh worker stopped unexpectedly");
    return;
  }
  if (!*finished) {
    const auto text = delivery::display_text(finished->error());
    std::fprintf(stderr, "browser catalog refresh failed; bundled catalog remains: %s\n", text.c_str());
    catalog_notice.set("Could not refresh the catalog: " + text);
    return;
  }
  auto& refresh = **finished;
  if (!refresh) return;  // no catalog source
  if (refresh->from_cache) std::fprintf(stderr, "browser loaded its verified catalog cache\n");
  if (refresh->fallback_reason) {
    std::fprintf(stderr, "browser is using its verified catalog cache: %s\n", refresh->fallback_reason->c_str());
  }
  media.register_library(refresh->library);
  library_state.set(std::move(refresh->library));
  catalog_notice.set(std::nullopt);
}

}  // namespace

sarvo::Task<void> catalog_refresh_task(media::BrowserMediaProvider media, delivery::BrowserDelivery delivery,
                                       zembra::Signal<library::BrowserLibrary> library_state,
                                       zembra::Signal<std::optional<std::string>> catalog_notice,
                                       zembra::Signal<bool> library_read) {
  // The request goes out first; the saved catalog is read meanwhile, and its library is shown
  // until the refresh ends, however long the source takes to answer.
  auto worker = sarvo::spawn(delivery::refresh_task(delivery));
  // The handle is named: g++ 12 mishandles the temporaries of a co_await expression, and awaited
  // in place the delivery handle the lambda holds was released twice (a heap corruption at exit).
  auto read = sarvo::spawn_blocking([delivery = std::move(delivery)] { return delivery.saved_library(); });
  auto read_result = co_await read;
  if (read_result && !worker.is_finished()) {
    auto& saved = *read_result;
    if (!saved) {
      // A saved copy that no longer verifies: the run goes on with the library it started with,
      // and its empty sections may say so.
      std::fprintf(stderr, "browser could not use its saved catalog; bundled catalog remains: %s\n",
                   delivery::display_text(saved.error()).c_str());
      library_read.set(true);
    } else if (*saved) {
      media.register_library(**saved);
      library_state.set(std::move(**saved));
      library_read.set(true);
    }
  }
  take_refresh(media, co_await worker, library_state, catalog_notice);
  library_read.set(true);
}

}  // namespace kestrin_browser::ui
