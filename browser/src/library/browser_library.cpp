/*
 * Builds unchanging lists of experiences and looks entries up by id, typed name or ranked search.
 * A list with entries goes through create, which checks the ids and indexes their positions;
 * with_remote_catalog edits a copy of a library's entries and passes it to the same check. Typed
 * text goes through normalize_query while id_key respells the ids, so both sides have spaces for
 * hyphens; get compares raw ids instead.
 */
#include "kestrin_browser/library/browser_library.h"

#include <algorithm>

#include "kestrin_browser/identifier.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/white_space.h"

namespace kestrin_browser::library {

namespace {

using kestrin_common::ascii_lowercase;

constexpr std::string_view experience_prefix = "kestrin://experience/";
constexpr std::string_view scheme_prefix = "kestrin://";

// An id as words: every "-" a space.
std::string id_key(std::string_view id) {
  std::string key(id);
  std::ranges::replace(key, '-', ' ');
  return key;
}

std::string join_tags(const std::vector<std::string>& tags) {
  std::string line;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) line += " / ";
    line += tags[i];
  }
  return kestrin_common::ascii_uppercase(line);
}

// Declaration order is result order, since search sorts by these values. Any arises only for an
// empty query, so it never mixes with the others.
enum class Rank { Exact, Prefix, Substring, Any };

// Expects a normalised query. The strictest test comes first, because an exact match is also a
// prefix and a substring. With the id "red-cube", "red" gives Prefix and "cube" Substring, unless
// the title ranks higher.
std::optional<Rank> rank(const PublishedExperience& entry, std::string_view query) {
  if (query.empty()) return Rank::Any;
  const auto id = id_key(entry.id);
  const auto title = ascii_lowercase(entry.title);
  if (query == id || query == title) return Rank::Exact;
  if (id.starts_with(query) || title.starts_with(query)) return Rank::Prefix;
  if (id.find(query) != std::string::npos || title.find(query) != std::string::npos ||
      ascii_lowercase(entry.tag_line).find(query) != std::string::npos) {
    return Rank::Substring;
  }
  return std::nullopt;
}

}  // namespace

std::string normalize_query(std::string_view text) {
  auto query = ascii_lowercase(kestrin_common::trim_white_space(text));
  // The longer prefix goes first because it begins with the shorter one, which would leave
  // "experience/" in the text.
  if (query.size() > 20 && query.starts_with(experience_prefix)) {
    query.erase(0, experience_prefix.size());
  } else if (query.size() >= 10 && query.starts_with(scheme_prefix)) {
    query.erase(0, scheme_prefix.size());
  }
  const auto first = query.find_first_not_of('/');
  // Slashes alone become empty text, which search matches to every entry. In "//a-b/", first is 2
  // and the last non-slash is 4, so 3 characters stay.
  query = first == std::string::npos ? std::string() : query.substr(first, query.find_last_not_of('/') - first + 1);
  std::ranges::replace(query, '-', ' ');
  std::ranges::replace(query, '_', ' ');
  return query;
}

PublishedExperience remote_experience(const catalog::ExperienceManifest& manifest,
                                      std::optional<std::filesystem::path> bundled_path) {
  return PublishedExperience{
      .id = manifest.id,
      .title = manifest.title,
      .summary = manifest.summary,
      .tag_line = join_tags(manifest.tags),
      .initials = manifest.fallback_initials(),
      .visual_class = "demo-visual visual-remote",
      .category = manifest.category,
      .icon_url = manifest.icon ? std::optional(manifest.icon->url) : std::nullopt,
      .cover_url = manifest.cover ? std::optional(manifest.cover->url) : std::nullopt,
      .curated = manifest.curated,
      .source = ExperienceSource{ExperienceSource::Catalog{manifest, std::move(bundled_path)}},
  };
}

BrowserLibrary::BrowserLibrary()
    : BrowserLibrary(std::make_shared<const std::vector<PublishedExperience>>(), std::make_shared<const Index>()) {}

BrowserLibrary::BrowserLibrary(std::shared_ptr<const std::vector<PublishedExperience>> entries,
                               std::shared_ptr<const Index> index)
    : entries_(std::move(entries)), index_(std::move(index)) {}

std::expected<BrowserLibrary, LibraryError> BrowserLibrary::create(std::vector<PublishedExperience> entries) {
  Index index;
  index.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& id = entries[i].id;
    if (!is_valid_identifier(id)) return std::unexpected(LibraryError{LibraryError::InvalidId{id}});
    // emplace refuses an id already indexed: for the ids a, b, a the loop stops at i = 2.
    if (!index.emplace(id, i).second) return std::unexpected(LibraryError{LibraryError::DuplicateId{id}});
  }
  return BrowserLibrary(std::make_shared<const std::vector<PublishedExperience>>(std::move(entries)),
                        std::make_shared<const Index>(std::move(index)));
}

std::expected<BrowserLibrary, LibraryError> BrowserLibrary::with_remote_catalog(
    const BrowserLibrary& library, const catalog::CatalogManifest& manifest, const catalog::CatalogAudience& audience) {
  auto entries = library.entries();
  Index positions;
  positions.reserve(entries.size() + manifest.experiences.size());
  for (std::size_t i = 0; i < entries.size(); ++i) positions.emplace(entries[i].id, i);

  if (audience.admits(manifest)) {
    for (const auto& experience : manifest.experiences) {
      if (!audience.admits(experience)) continue;
      if (const auto found = positions.find(experience.id); found != positions.end()) {
        auto& entry = entries[found->second];
        // The local path is read from the old source before the assignment overwrites it, so it
        // survives repeated merges.
        entry = remote_experience(experience, entry.source.local_artifact_path());
      } else {
        // The size before push_back is the new entry's position. Recording it lets a repeated id
        // later in the catalog replace this entry rather than fail in create.
        positions.emplace(experience.id, entries.size());
        entries.push_back(remote_experience(experience, std::nullopt));
      }
    }
  }
  // One admitted experience with an invalid id fails the whole merge.
  return create(std::move(entries));
}

// Null for an unknown id. The pointer stays valid only while some library still shares this entry
// list.
const PublishedExperience* BrowserLibrary::get(std::string_view id) const {
  const auto found = index_->find(id);
  return found == index_->end() ? nullptr : &(*entries_)[found->second];
}

std::optional<std::string> BrowserLibrary::resolve_name_or_id(std::string_view text) const {
  const auto query = normalize_query(text);
  for (const auto& entry : *entries_) {
    // Testing both per entry means an earlier entry's title wins over a later entry's id.
    if (id_key(entry.id) == query || ascii_lowercase(entry.title) == query) return entry.id;
  }
  return std::nullopt;
}

std::vector<std::string> BrowserLibrary::search(std::string_view text, std::size_t limit) const {
  const auto query = normalize_query(text);
  std::vector<std::pair<Rank, std::size_t>> matches;
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    if (const auto r = rank((*entries_)[i], query)) matches.emplace_back(*r, i);
  }
  // Pairs sort by rank, then by library position.
  const auto count = std::min(limit, matches.size());
  // Capping count at the number of matches keeps the middle iterator in range. With limit 2,
  // (Substring, 0), (Exact, 3), (Prefix, 1) yields the entries at 3 and 1.
  std::ranges::partial_sort(matches, matches.begin() + static_cast<std::ptrdiff_t>(count));
  std::vector<std::string> ids;
  ids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) ids.push_back((*entries_)[matches[i].second].id);
  return ids;
}

}  // namespace kestrin_browser::library
