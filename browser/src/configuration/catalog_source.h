#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace kestrin_browser::configuration {

// Where the signed catalog comes from: an HTTPS endpoint or a file the user configured.
struct CatalogSource {
  struct Remote {
    std::string url;
    bool operator==(const Remote&) const = default;
  };
  struct Local {
    std::filesystem::path path;
    bool operator==(const Local&) const = default;
  };

  std::variant<Remote, Local> value;

  bool operator==(const CatalogSource&) const = default;
};

}  // namespace kestrin_browser::configuration
