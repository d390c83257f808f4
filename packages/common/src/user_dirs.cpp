/*
 * Works out the per-user config and cache folders from the environment, falling back to a folder
 * under the home directory. The paths are only computed: nothing is created or looked up on disk.
 */
#include "kestrin_common/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kestrin_common {

namespace {

// An unset or empty HOME falls through to the password entry of the real user id.
std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

// The XDG base directory rules: a set, absolute variable wins; otherwise a folder in the home.
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative) {
  if (const char* value = std::getenv(variable); value && *value) {
    std::filesystem::path path(value);
    // A relative value counts as unset: XDG_CACHE_HOME=cache still gives ~/.cache.
    if (path.is_absolute()) return path;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / home_relative;
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace kestrin_common
