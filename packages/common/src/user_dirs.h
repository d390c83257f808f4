#pragma once

#include <filesystem>
#include <optional>

namespace kestrin_common {

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
// Nothing when neither can be found.
[[nodiscard]] std::optional<std::filesystem::path> user_config_dir();

// The per-user cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
[[nodiscard]] std::optional<std::filesystem::path> user_cache_dir();

}  // namespace kestrin_common
