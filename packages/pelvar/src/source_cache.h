#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "pelvar/blob.h"

namespace pelvar {

// Where a font's bytes live: a file of the system's font folders or a blob registered at run time.
struct FontSource {
  std::variant<std::string, Blob> location;

  friend bool operator==(const FontSource&, const FontSource&) = default;
};

// Loads font files into blobs and keeps them while they are in use. Every `prune` is one tick of age;
// a file not asked for during the last `max_age` ticks is released (layouts holding its blob keep it).
class SourceCache {
 public:
  // The font's bytes; none when the file cannot be read.
  [[nodiscard]] std::optional<Blob> get(const FontSource& source);
  void prune(std::uint64_t max_age, bool prune_all = false);
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::optional<Blob> blob;
    std::uint64_t last_used = 0;
  };
  std::unordered_map<std::string, Entry> entries_;
  std::uint64_t tick_ = 0;
};

}  // namespace pelvar
