#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrin_browser/session/abort_handle.h"

namespace kestrin_browser::session {

// Keeps at most one experience load in flight for the whole window. Every load gets a generation
// number, so that late results of a superseded load can be recognised and ignored. The chrome's open
// pipeline attaches, finishes and cancels loads through the fields.
struct BrowserLoadTracker {
  std::optional<std::string> experience_id;  // absent when no load is in flight
  std::uint64_t generation = 0;
  std::uint64_t tab = 0;
  std::uint64_t next_generation = 1;
  std::optional<AbortHandle> abort_handle;

  // Nothing when exactly this load (same tab, same id) is already in flight; otherwise aborts the
  // load in flight, if any, and answers the new load's generation (never 0).
  [[nodiscard]] std::optional<std::uint64_t> begin(std::uint64_t tab_number, std::string experience_id);
};

}  // namespace kestrin_browser::session
