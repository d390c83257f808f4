#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace kestrin_common {

// The whole content of a file, or the operating system's error (ENOENT for a missing file).
[[nodiscard]] std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

}  // namespace kestrin_common
