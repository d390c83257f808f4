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

  template <class V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value);
  }
  template <class V>
  [[nodiscard]] const V* get_if() const {
    return std::get_if<V>(&value);
  }
};

[[nodiscard]] std::string display_text(const PreferenceError& error);

}  // namespace kestrin_browser::preferences
