/*
 * Describes why preferences could not be read or written, as a variant whose alternatives carry
 * just the data that the message text needs.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace kestrin_browser::preferences {

struct PreferenceError {
  struct InvalidJson {
    std::string message;
  };
  struct UnsupportedSchema {
    std::uint32_t version;
  };
  struct NoPlatformDirectory {};
  struct Io {
    std::filesystem::path path;
    std::string message;
  };

  std::variant<InvalidJson, UnsupportedSchema, NoPlatformDirectory, Io> value;

};

[[nodiscard]] std::string display_text(const PreferenceError& error);

}  // namespace kestrin_browser::preferences
