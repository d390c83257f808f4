#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin_browser::preferences {

inline constexpr std::uint32_t PREFERENCES_SCHEMA_VERSION = 1;
inline constexpr std::size_t MAX_RECENTS = 20;
inline constexpr std::uint64_t DEFAULT_CACHE_LIMIT_BYTES = 4294967296;  // 4 GiB

struct RecentExperience {
  std::string experience_id;
  std::uint64_t opened_at_unix_ms = 0;
  bool operator==(const RecentExperience&) const = default;
};

// The user's favourites, recently opened experiences (newest first) and artifact cache limit, as
// stored in preferences.json. A default value holds the defaults used while no file exists.
struct BrowserPreferences {
  std::uint32_t schema_version = PREFERENCES_SCHEMA_VERSION;
  std::set<std::string> favourites;
  std::vector<RecentExperience> recents;
  std::uint64_t cache_limit_bytes = DEFAULT_CACHE_LIMIT_BYTES;

  bool operator==(const BrowserPreferences&) const = default;

  // Moves the experience to the front of the recents with the given time, keeping at most 20.
  void record_open(std::string_view experience_id, std::uint64_t opened_at_unix_ms);
  // Adds or removes a favourite; true when the id is a favourite afterwards.
  bool toggle_favourite(std::string_view experience_id);
};

// Strict reader of preferences.json (the schema version is not checked here); the error is the
// JSON reader's text.
[[nodiscard]] std::expected<BrowserPreferences, std::string> read_browser_preferences(std::string_view json);
// Pretty JSON with two-space indentation, members in table order, favourites sorted.
[[nodiscard]] std::expected<std::string, std::string> write_browser_preferences(const BrowserPreferences& preferences);

}  // namespace kestrin_browser::preferences
