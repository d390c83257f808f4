/*
 * Maps the preference records to JSON and applies changes to them in memory. The field tables tie
 * members to their JSON names for both reading and writing, so the two directions cannot drift
 * apart. Saving a change is left to the caller.
 */
#include "kestrin_browser/preferences/browser_preferences.h"

#include <algorithm>

#include "kestrin_common/json_record.h"

namespace preferences = kestrin_browser::preferences;

namespace kestrin_common::json {

template <>
struct JsonRecord<preferences::RecentExperience> {
  using R = preferences::RecentExperience;
  static constexpr std::string_view name = "RecentExperience";
  static constexpr FieldInfo fields[] = {
      field<&R::experience_id>("experienceId"),
      field<&R::opened_at_unix_ms>("openedAtUnixMs"),
  };
};

template <>
struct JsonRecord<preferences::BrowserPreferences> {
  using R = preferences::BrowserPreferences;
  static constexpr std::string_view name = "BrowserPreferences";
  static constexpr FieldInfo fields[] = {
      field<&R::schema_version>("schemaVersion"),
      field<&R::favourites>("favourites", Presence::Optional),
      field<&R::recents>("recents", Presence::Optional),
      field<&R::cache_limit_bytes>("cacheLimitBytes"),
  };
};

}  // namespace kestrin_common::json

namespace kestrin_browser::preferences {

void BrowserPreferences::record_open(std::string_view experience_id, std::uint64_t opened_at_unix_ms) {
  // The old entry goes before the new one is inserted, so an id is listed once: opening B with
  // recents A, B, C gives B, A, C.
  std::erase_if(recents, [&](const RecentExperience& recent) { return recent.experience_id == experience_id; });
  recents.insert(recents.begin(), RecentExperience{std::string(experience_id), opened_at_unix_ms});
  // A full list of 20 holds 21 entries after a new id is inserted, and the cut drops the oldest.
  if (recents.size() > MAX_RECENTS) recents.resize(MAX_RECENTS);
}

bool BrowserPreferences::toggle_favourite(std::string_view experience_id) {
  // The set's default ordering compares std::string only, so the view has to be copied into one
  // for the lookup.
  if (const auto found = favourites.find(std::string(experience_id)); found != favourites.end()) {
    favourites.erase(found);
    return false;
  }
  favourites.emplace(experience_id);
  return true;
}

std::expected<BrowserPreferences, std::string> read_browser_preferences(std::string_view json) {
  return kestrin_common::json::read_document<BrowserPreferences>(json);
}

std::expected<std::string, std::string> write_browser_preferences(const BrowserPreferences& preferences) {
  return kestrin_common::json::write_document(preferences);
}

}  // namespace kestrin_browser::preferences
