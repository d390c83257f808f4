/*
 * Keeps one preferences value in memory, shared by all copies of a store, and mirrors it to a JSON
 * file. Opening reads and checks the file once; after that, memory is the reference and the file
 * is only written. A change takes the lock, alters the shared value and writes the whole document
 * before letting go, so writes reach the file in the order of the changes.
 */
#include "kestrin_browser/preferences/preference_store.h"

#include <exception>
#include <mutex>

#include "kestrin_browser/configuration/browser_configuration.h"
#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/fatal.h"
#include "kestrin_common/read_file.h"

namespace kestrin_browser::preferences {

// Copies of a store share one of these, but two calls of open() on the same path do not, so a file
// should be opened once and the store copied.
struct PreferenceStore::Shared {
  std::mutex mutex;
  bool poisoned = false;  // a change was cut short by an exception: the value may be half-changed
  BrowserPreferences preferences;
};

namespace {

// Holds the store's lock. A change that ends in an exception poisons the lock, and every later use
// of the store stops the program, as no one can tell what state the preferences were left in.
template <class Shared>
class PreferenceLock {
 public:
  explicit PreferenceLock(Shared& shared) : shared_(shared), lock_(shared.mutex) {
    if (shared_.poisoned) kestrin_common::fatal("preference lock poisoned");
  }
  ~PreferenceLock() {
    // More exceptions in flight than at construction means this scope is being unwound. Comparing
    // with the stored count rather than zero keeps a lock taken in a destructor during some other
    // unwinding from poisoning the store. The flag is set with the mutex still held, as members
    // are destroyed after this body.
    if (std::uncaught_exceptions() > exceptions_) shared_.poisoned = true;
  }
  PreferenceLock(const PreferenceLock&) = delete;
  PreferenceLock& operator=(const PreferenceLock&) = delete;

  BrowserPreferences& preferences() { return shared_.preferences; }

 private:
  Shared& shared_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_ = std::uncaught_exceptions();
};

std::unexpected<PreferenceError> io_error(std::filesystem::path path, std::string message) {
  return std::unexpected(PreferenceError{PreferenceError::Io{std::move(path), std::move(message)}});
}

}  // namespace

PreferenceStore::PreferenceStore(std::optional<std::filesystem::path> path, BrowserPreferences preferences)
    : path_(std::move(path)), shared_(std::make_shared<Shared>()) {
  shared_->preferences = std::move(preferences);
}

std::expected<PreferenceStore, PreferenceError> PreferenceStore::open(std::filesystem::path path) {
  // A write cut short by the end of an earlier process leaves its temporary file; nothing else
  // would ever remove it.
  kestrin_common::remove_stale_temporaries(path.has_parent_path() ? path.parent_path() : ".", path.stem().native());
  auto bytes = kestrin_common::read_file(path);
  if (!bytes) {
    // Only a missing file means defaults. Any other read failure is an error, because starting
    // from defaults would let the next change overwrite a file that does exist.
    if (bytes.error() == std::errc::no_such_file_or_directory) return PreferenceStore(std::move(path), {});
    return io_error(std::move(path), bytes.error().message());
  }
  auto preferences = read_browser_preferences(*bytes);
  if (!preferences) return std::unexpected(PreferenceError{PreferenceError::InvalidJson{preferences.error()}});
  // Checked after the whole parse, so a document of another version that the reader rejects is
  // reported as invalid JSON instead.
  if (preferences->schema_version != PREFERENCES_SCHEMA_VERSION) {
    return std::unexpected(PreferenceError{PreferenceError::UnsupportedSchema{preferences->schema_version}});
  }
  return PreferenceStore(std::move(path), std::move(*preferences));
}

std::expected<PreferenceStore, PreferenceError> PreferenceStore::open_default() {
  const auto folder = configuration::default_state_dir();
  if (!folder) return std::unexpected(PreferenceError{PreferenceError::NoPlatformDirectory{}});
  return open(*folder / "preferences.json");
}

PreferenceStore PreferenceStore::in_memory() { return PreferenceStore(std::nullopt, {}); }

// The copy is made under the lock, so the caller can read it at leisure; it does not follow later
// changes.
BrowserPreferences PreferenceStore::snapshot() const {
  PreferenceLock lock(*shared_);
  return lock.preferences();
}

std::expected<void, PreferenceError> PreferenceStore::persist(const BrowserPreferences& preferences) const {
  if (!path_) return {};
  return atomic_write_json(*path_, preferences);
}

std::expected<void, PreferenceError> PreferenceStore::record_open(std::string_view experience_id,
                                                                  std::uint64_t opened_at_unix_ms) {
  PreferenceLock lock(*shared_);
  lock.preferences().record_open(experience_id, opened_at_unix_ms);
  return persist(lock.preferences());
}

// A failed write leaves the toggle in memory, so repeating the call would flip the favourite back
// rather than retry the save.
std::expected<bool, PreferenceError> PreferenceStore::toggle_favourite(std::string_view experience_id) {
  PreferenceLock lock(*shared_);
  const bool favourite = lock.preferences().toggle_favourite(experience_id);
  if (auto written = persist(lock.preferences()); !written) return std::unexpected(std::move(written.error()));
  return favourite;
}

std::expected<void, PreferenceError> atomic_write_json(const std::filesystem::path& path,
                                                       const BrowserPreferences& preferences) {
  // The text is complete before the file is touched, so a conversion failure leaves the stored
  // preferences as they were.
  const auto text = write_browser_preferences(preferences);
  if (!text) return std::unexpected(PreferenceError{PreferenceError::InvalidJson{text.error()}});
  if (auto replaced = kestrin_common::atomic_replace(path, *text); !replaced) {
    return io_error(std::move(replaced.error().path), std::move(replaced.error().message));
  }
  return {};
}

}  // namespace kestrin_browser::preferences
