#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

namespace kestrin_browser::catalog {

// The one error of the catalog module. Every message is owned text, taken from the underlying
// failure when the error is made.
struct CatalogError {
  struct InvalidEnvelope {
    std::string message;
  };
  struct UnknownKey {
    std::string key_id;
  };
  struct InvalidSignature {
    std::string message;
  };
  struct InvalidCatalog {
    std::string message;
  };
  struct InvalidExperience {
    std::string id;
    std::string message;
  };
  struct UnsupportedSchema {
    std::uint32_t version;
  };
  struct TooLarge {
    std::uint64_t bytes;
  };
  struct InsecureUrl {
    std::string url;
  };
  struct RequestFailed {
    std::string message;
  };
  struct Rollback {
    std::uint64_t cached_revision;
    std::uint64_t received_revision;
  };
  struct RevisionConflict {
    std::uint64_t revision;
  };
  struct Io {
    std::filesystem::path path;
    std::string message;
  };

  using Variant = std::variant<InvalidEnvelope, UnknownKey, InvalidSignature, InvalidCatalog, InvalidExperience,
                               UnsupportedSchema, TooLarge, InsecureUrl, RequestFailed, Rollback, RevisionConflict, Io>;
  Variant value;

};

// "invalid catalog envelope: ...", "catalog is N bytes; maximum is 4194304", and so on.
[[nodiscard]] std::string display_text(const CatalogError& error);

}  // namespace kestrin_browser::catalog
