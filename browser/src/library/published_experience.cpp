/*
 * Finds an entry's local artifact whichever alternative its source holds; a catalog entry may have
 * none.
 */
#include "kestrin_browser/library/published_experience.h"

namespace kestrin_browser::library {

std::optional<std::filesystem::path> ExperienceSource::local_artifact_path() const {
  if (const auto* bundled = std::get_if<Bundled>(&value)) return bundled->path;
  return std::get<Catalog>(value).bundled_path;
}

}  // namespace kestrin_browser::library
