#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "kestrin_browser/preferences/browser_preferences.h"
#include "kestrin_browser/preferences/preference_error.h"

namespace kestrin_browser::preferences {

// The preferences and the only writer of their file. Copies share one mutex-guarded value (and so
// see every change); each change is written at once, under the lock, with an atomic replace.
class PreferenceStore {
 public:
  // The file's preferences, or the defaults when it does not exist (no file is created then).
  // Temporary files that ended processes left beside it are removed.
  [[nodiscard]] static std::expected<PreferenceStore, PreferenceError> open(std::filesystem::path path);
  // "preferences.json" in the per-user state folder (configuration folder / Kestrin / Browser).
  [[nodiscard]] static std::expected<PreferenceStore, PreferenceError> open_default();
  // A store without a file, holding the defaults; it accepts every change and never fails.
  [[nodiscard]] static PreferenceStore in_memory();

  [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return path_; }

  [[nodiscard]] BrowserPreferences snapshot() const;

  // Each change stays in memory even when writing the file fails.
  [[nodiscard]] std::expected<void, PreferenceError> record_open(std::string_view experience_id,
                                                                 std::uint64_t opened_at_unix_ms);
  // True when the id is a favourite afterwards.
  [[nodiscard]] std::expected<bool, PreferenceError> toggle_favourite(std::string_view experience_id);

 private:
  struct Shared;
  PreferenceStore(std::optional<std::filesystem::path> path, BrowserPreferences preferences);

  // Writes the whole preferences to the file, if the store has one; called with the lock held.
  [[nodiscard]] std::expected<void, PreferenceError> persist(const BrowserPreferences& preferences) const;

  std::optional<std::filesystem::path> path_;
  std::shared_ptr<Shared> shared_;
};

// Writes the preferences to `path` through its sibling temporary file, then renames it over the
// target. Nothing is flushed to stable storage; a temporary file left by a failure stays.
[[nodiscard]] std::expected<void, PreferenceError> atomic_write_json(const std::filesystem::path& path,
                                                                     const BrowserPreferences& preferences);

}  // namespace kestrin_browser::preferences
