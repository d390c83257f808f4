#pragma once

#include <optional>
#include <set>
#include <string>

#include "kestrin_browser/catalog/catalog_manifest.h"

namespace kestrin_browser::catalog {

// Who this client is, for deciding which catalog experiences it may see. Comparisons are exact,
// byte for byte.
struct CatalogAudience {
  std::optional<std::string> client_id;
  std::set<std::string> entitlements;

  bool operator==(const CatalogAudience&) const = default;

  // A catalog admits every client when its allowedClientIds is empty, otherwise only a client whose
  // id is listed.
  [[nodiscard]] bool admits(const CatalogManifest& catalog) const;
  // Within an admitting catalog, an experience admits a client holding all its required
  // entitlements.
  [[nodiscard]] bool admits(const ExperienceManifest& experience) const;
};

}  // namespace kestrin_browser::catalog
