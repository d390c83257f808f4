/*
 * Describes why reading the configuration or setting up delivery failed, as a variant with one
 * alternative per cause and a function that words it.
 */
#pragma once

#include <string>
#include <variant>

namespace kestrin_browser::configuration {

struct ConfigurationError {
  struct ConflictingCatalogSources {};
  struct MissingCatalogKeys {};
  struct InvalidTrust {
    std::string message;
  };

  std::variant<ConflictingCatalogSources, MissingCatalogKeys, InvalidTrust> value;

};

[[nodiscard]] std::string display_text(const ConfigurationError& error);

}  // namespace kestrin_browser::configuration
