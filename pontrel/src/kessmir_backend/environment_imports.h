#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pontrel/kessmir_backend/host_import.h"

namespace pontrel::kessmir_backend {

// The 41 non-GL imports in registration order: the environment imports, the object table, the game
// messages and guest HTTP.
[[nodiscard]] std::span<const HostImport> environment_imports();

// Why bytes are not UTF-8 ("invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte
// sequence from index 5"), or nothing for valid UTF-8.
[[nodiscard]] std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace pontrel::kessmir_backend
