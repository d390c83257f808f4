/*
 * Carries preference changes to the store as self-contained jobs. A spawn function packs a store
 * copy and the arguments into a closure, the runner decides where it runs, and the persist
 * function applies the change. Callers get no result back, so the line on standard error is how a
 * failed save shows itself.
 */
#include "kestrin_browser/preferences/persistence_tasks.h"

#include <cstdio>

namespace kestrin_browser::preferences {

namespace {

void report(const char* what, const PreferenceError& error) {
  const auto text = display_text(error);
  std::fprintf(stderr, "could not persist browser %s: %s\n", what, text.c_str());
}

}  // namespace

void run_inline(std::move_only_function<void()> job) { job(); }

void persist_recent(PreferenceStore store, std::string experience_id, std::uint64_t opened_at_unix_ms) {
  if (auto result = store.record_open(experience_id, opened_at_unix_ms); !result) report("recent", result.error());
}

void persist_favourite(PreferenceStore store, std::string experience_id) {
  if (auto result = store.toggle_favourite(experience_id); !result) report("favourite", result.error());
}

void spawn_recent_persistence(const BlockingRunner& runner, PreferenceStore store, std::string experience_id,
                              std::uint64_t opened_at_unix_ms) {
  // The job moves its captures out when it runs, so a runner must call it no more than once.
  runner([store = std::move(store), id = std::move(experience_id), opened_at_unix_ms]() mutable {
    persist_recent(std::move(store), std::move(id), opened_at_unix_ms);
  });
}

void spawn_favourite_persistence(const BlockingRunner& runner, PreferenceStore store, std::string experience_id) {
  runner([store = std::move(store), id = std::move(experience_id)]() mutable {
    persist_favourite(std::move(store), std::move(id));
  });
}

}  // namespace kestrin_browser::preferences
