#pragma once

#include <string>
#include <variant>

namespace kestrin_browser::library {

struct LibraryError {
  struct InvalidId {
    std::string id;
  };
  struct DuplicateId {
    std::string id;
  };

  std::variant<InvalidId, DuplicateId> value;

};

// "invalid experience id: ..." or "duplicate experience id: ...".
[[nodiscard]] std::string display_text(const LibraryError& error);

}  // namespace kestrin_browser::library
