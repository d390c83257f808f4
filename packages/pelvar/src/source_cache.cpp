/*
 * Answers blob sources directly and file sources from a map keyed by path, whose entries get
 * stamps with the current tick and prune ages.
 */
#include "pelvar/source_cache.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace pelvar {

namespace {

std::optional<Blob> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || bytes.empty()) return std::nullopt;
  return Blob(std::move(bytes));
}

}  // namespace

std::optional<Blob> SourceCache::get(const FontSource& source) {
  if (const auto* blob = std::get_if<Blob>(&source.location)) return *blob;
  const auto& path = std::get<std::string>(source.location);
  auto it = entries_.find(path);
  // A failed read is stored too, so the path is not retried until prune drops its entry.
  if (it == entries_.end()) it = entries_.emplace(path, Entry{read_file(path), tick_}).first;
  it->second.last_used = tick_;
  return it->second.blob;
}

void SourceCache::prune(std::uint64_t max_age, bool prune_all) {
  ++tick_;
  std::erase_if(entries_, [&](const auto& entry) {
    // With max_age 1, an entry last used at tick 5 survives tick 6 and goes at tick 7.
    return prune_all || tick_ - entry.second.last_used > max_age;
  });
}

}  // namespace pelvar
