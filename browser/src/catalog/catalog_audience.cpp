/*
 * Decides by set membership which catalogs and experiences a client may see.
 */
#include "kestrin_browser/catalog/catalog_audience.h"

#include <algorithm>

namespace kestrin_browser::catalog {

bool CatalogAudience::admits(const CatalogManifest& catalog) const {
  // A client without an id passes only when the list is empty.
  return catalog.allowed_client_ids.empty() || (client_id && catalog.allowed_client_ids.contains(*client_id));
}

// Both ranges must be sorted alike, which std::set ensures; an empty requirement admits everyone.
bool CatalogAudience::admits(const ExperienceManifest& experience) const {
  return std::ranges::includes(entitlements, experience.required_entitlements);
}

}  // namespace kestrin_browser::catalog
