/*
 * Maps keywords to their CSS texts through an array indexed by enumerator, and texts back to
 * keywords through a hash map built from that array on first use.
 */
#include "cressa/keyword.h"

#include <array>
#include <string>
#include <unordered_map>

#include "cressa/atom.h"

namespace cressa {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(Keyword::Count)> kNames = {
#define CRESSA_KEYWORD_NAME(id, text) text,
    CRESSA_KEYWORDS(CRESSA_KEYWORD_NAME)
#undef CRESSA_KEYWORD_NAME
};

// The map is never deleted, so lookups still work during static destruction.
const std::unordered_map<std::string, Keyword>& name_map() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string, Keyword>();
    for (std::size_t i = 0; i < kNames.size(); ++i) m->emplace(kNames[i], static_cast<Keyword>(i));
    return m;
  }();
  return *map;
}

}  // namespace

std::string_view keyword_name(Keyword k) {
  auto i = static_cast<std::size_t>(k);
  return i < kNames.size() ? kNames[i] : std::string_view();
}

std::optional<Keyword> keyword_from_name(std::string_view name) {
  // Overlong input is turned away before a lowered copy is made.
  if (name.size() > 40) return std::nullopt;
  auto it = name_map().find(ascii_lower(name));
  if (it == name_map().end()) return std::nullopt;
  return it->second;
}

}  // namespace cressa
