/*
 * Checks a parsed manifest rule by rule and turns the first broken rule into a CatalogError.
 * validate_catalog tests the catalog-wide fields, then walks the experiences in manifest order.
 * The helpers above it mostly answer yes or no for one part of an entry, and validate_catalog
 * chooses the message. Nothing is changed or kept between calls.
 */
#include "kestrin_browser/catalog/validation.h"

#include <algorithm>
#include <unordered_set>

#include "kestrin_browser/identifier.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/white_space.h"

namespace kestrin_browser::catalog {

namespace {

using kestrin_common::trim_white_space;

bool has_allowed_scheme(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("kestrin-local://");
}

bool is_hex_of_length(std::string_view text, std::size_t digits) {
  return text.size() == digits && std::ranges::all_of(text, kestrin_common::is_hex_digit);
}

bool is_sha256_hex(std::string_view text) { return is_hex_of_length(text, 64); }

// The version is part of the release's file names in the artifact cache: a slash or a backslash
// would move them into another folder, and a NUL byte would cut them short, onto the files of
// another release.
bool has_valid_release_names(const ExperienceManifest& experience) {
  // The explicit length keeps the NUL in the view. Built from the literal alone, the view would
  // stop before it and hold two characters.
  constexpr std::string_view path_breaking("/\\\0", 3);
  const bool version_ok =
      !experience.version.empty() && experience.version.find_first_of(path_breaking) == std::string::npos;
  return version_ok && !trim_white_space(experience.title).empty();
}

bool is_valid_artifact(const ArtifactManifest& artifact) {
  // 128 hexadecimal digits are exactly the texts that decode to a 64-byte signature.
  return artifact.size_bytes != 0 && has_allowed_scheme(artifact.url) && is_sha256_hex(artifact.sha256_hex) &&
         !trim_white_space(artifact.key_id).empty() && is_hex_of_length(artifact.signature_hex, 128);
}

// An image may be absent. One that is present needs a size from 1 to MAX_MEDIA_BYTES, both bounds
// included.
bool is_valid_media(const std::optional<MediaAsset>& media) {
  if (!media) return true;
  return has_allowed_scheme(media->url) && media->size_bytes >= 1 && media->size_bytes <= MAX_MEDIA_BYTES &&
         is_sha256_hex(media->sha256_hex);
}

std::expected<void, CatalogError> invalid_experience(const ExperienceManifest& experience, const char* message) {
  return std::unexpected(CatalogError{CatalogError::InvalidExperience{experience.id, message}});
}

}  // namespace

std::expected<void, CatalogError> validate_catalog(const CatalogManifest& manifest) {
  // Tested first, so a manifest of schema 2 is reported as unsupported even if its identifiers are
  // bad as well.
  if (manifest.schema_version != 1) {
    return std::unexpected(CatalogError{CatalogError::UnsupportedSchema{manifest.schema_version}});
  }
  if (!is_valid_identifier(manifest.catalog_id)) {
    return std::unexpected(CatalogError{CatalogError::InvalidCatalog{"catalogId must be a lowercase identifier"}});
  }
  // The views point at the id strings inside the manifest, which outlives the set and is not
  // modified here, so no id is copied.
  std::unordered_set<std::string_view> seen_ids;
  seen_ids.reserve(manifest.experiences.size());
  for (const auto& experience : manifest.experiences) {
    if (!is_valid_identifier(experience.id)) {
      return invalid_experience(experience, "id must contain lowercase ASCII letters, digits, or hyphens");
    }
    // insert answers false when the id is already present: of two entries named "chess", the
    // second is the one refused.
    if (!seen_ids.insert(experience.id).second) return invalid_experience(experience, "duplicate id");
    if (!has_valid_release_names(experience)) return invalid_experience(experience, "version and title must be valid");
    if (!is_valid_artifact(experience.artifact)) {
      return invalid_experience(experience, "artifact metadata is incomplete or invalid");
    }
    if (!is_valid_media(experience.icon) || !is_valid_media(experience.cover)) {
      return invalid_experience(experience, "media URL, size, or digest is invalid");
    }
  }
  return {};
}

}  // namespace kestrin_browser::catalog
