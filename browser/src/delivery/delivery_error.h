#pragma once

#include <string>
#include <variant>

#include "kestrin_browser/cache/cache_error.h"
#include "kestrin_browser/catalog/catalog_error.h"
#include "kestrin_browser/library/library_error.h"

namespace kestrin_browser::delivery {

// A failure of delivery or of a catalog refresh. Its text is the inner error's text unchanged,
// except for NotInstalled.
struct DeliveryError {
  struct Catalog {
    catalog::CatalogError error;
  };
  struct Cache {
    cache::CacheError error;
  };
  struct Library {
    library::LibraryError error;
  };
  // A shipped entry whose local artifact is missing; carries the entry's title.
  struct NotInstalled {
    std::string title;
  };

  using Variant = std::variant<Catalog, Cache, Library, NotInstalled>;
  Variant value;
};

// The catalog, cache or library error's text, or "<title> is not installed".
[[nodiscard]] std::string display_text(const DeliveryError& error);

}  // namespace kestrin_browser::delivery
