#pragma once

#include <expected>

#include "kestrin_browser/catalog/catalog_error.h"
#include "kestrin_browser/catalog/catalog_manifest.h"

namespace kestrin_browser::catalog {

// Largest image size a catalog may declare.
inline constexpr std::uint64_t MAX_MEDIA_BYTES = 33554432;

// The rules every verified manifest must meet; the first rule broken is reported. Revision, times,
// audiences, summaries, initials, tags and the curated flag are not checked here.
[[nodiscard]] std::expected<void, CatalogError> validate_catalog(const CatalogManifest& manifest);

}  // namespace kestrin_browser::catalog
