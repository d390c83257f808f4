#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kestrin_browser/preferences/preference_store.h"

namespace kestrin_browser::preferences {

// Runs one persistence job to its end. The chrome hands in the asynchronous runtime's blocking pool;
// run_inline runs the job at once on the calling thread.
using BlockingRunner = std::function<void(std::move_only_function<void()> job)>;
void run_inline(std::move_only_function<void()> job);

// The recent-persistence task: records the open in the store (and its file); a failure is written to
// standard error as "could not persist browser recent: <error>".
void persist_recent(PreferenceStore store, std::string experience_id, std::uint64_t opened_at_unix_ms);
// The favourite-persistence task: toggles the favourite; a failure is written to standard error as
// "could not persist browser favourite: <error>".
void persist_favourite(PreferenceStore store, std::string experience_id);

// Hands the task, which owns its store copy and arguments, to the runner.
void spawn_recent_persistence(const BlockingRunner& runner, PreferenceStore store, std::string experience_id,
                              std::uint64_t opened_at_unix_ms);
void spawn_favourite_persistence(const BlockingRunner& runner, PreferenceStore store, std::string experience_id);

}  // namespace kestrin_browser::preferences
