#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrin_browser/catalog/catalog_audience.h"
#include "kestrin_browser/catalog/catalog_manifest.h"
#include "kestrin_browser/library/library_error.h"
#include "kestrin_browser/library/published_experience.h"

namespace kestrin_browser::library {

// The experiences this client may open, in a significant order (search and name resolution break
// ties by it). Immutable once built: copies share the entry list and the id index, which are
// reference-counted, so a library may be read from several threads at once.
class BrowserLibrary {
 public:
  // The empty library the browser starts with.
  BrowserLibrary();

  // Validates every id (identifier rule, no repeats) and indexes the entries.
  [[nodiscard]] static std::expected<BrowserLibrary, LibraryError> create(std::vector<PublishedExperience> entries);

  // A new library: this one's entries, with the catalog's experiences that the audience may see
  // replacing entries of the same id in place or appended in catalog order.
  [[nodiscard]] static std::expected<BrowserLibrary, LibraryError> with_remote_catalog(
      const BrowserLibrary& library, const catalog::CatalogManifest& manifest, const catalog::CatalogAudience& audience);

  [[nodiscard]] const std::vector<PublishedExperience>& entries() const { return *entries_; }

  // The entry whose id equals `id` byte for byte.
  [[nodiscard]] const PublishedExperience* get(std::string_view id) const;

  // The id of the first entry whose id or title matches the normalised text.
  [[nodiscard]] std::optional<std::string> resolve_name_or_id(std::string_view text) const;

  // The ids of the best matches, at most `limit`: exact id or title first, then prefixes, then
  // substrings of id, title or tag line; equal ranks in library order.
  [[nodiscard]] std::vector<std::string> search(std::string_view text, std::size_t limit) const;

 private:
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  using Index = std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>>;
  BrowserLibrary(std::shared_ptr<const std::vector<PublishedExperience>> entries, std::shared_ptr<const Index> index);

  std::shared_ptr<const std::vector<PublishedExperience>> entries_;
  std::shared_ptr<const Index> index_;
};

// The library entry of a catalog experience.
[[nodiscard]] PublishedExperience remote_experience(const catalog::ExperienceManifest& manifest,
                                                    std::optional<std::filesystem::path> bundled_path);

// Typed text as search and name resolution compare it: trimmed, ASCII lower case, without a
// "kestrin://experience/" or "kestrin://" prefix and surrounding slashes, "-" and "_" as spaces.
[[nodiscard]] std::string normalize_query(std::string_view text);

}  // namespace kestrin_browser::library
