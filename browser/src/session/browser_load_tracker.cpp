/*
 * Gives the window's single loading slot to a new load and numbers it.
 */
#include "kestrin_browser/session/browser_load_tracker.h"

namespace kestrin_browser::session {

std::optional<std::uint64_t> BrowserLoadTracker::begin(std::uint64_t tab_number, std::string id) {
  if (experience_id && tab == tab_number && *experience_id == id) return std::nullopt;
  if (abort_handle) {
    // The handle leaves the tracker before it is called, so anything the abort runs finds no
    // handle to abort again.
    const auto superseded = std::move(*abort_handle);
    abort_handle.reset();
    superseded.abort();
  }
  const auto started = next_generation;
  next_generation += 1;  // wraps around at 2^64; generation 0 never occurs
  if (next_generation == 0) next_generation = 1;
  experience_id = std::move(id);
  generation = started;
  tab = tab_number;
  return started;
}

}  // namespace kestrin_browser::session
