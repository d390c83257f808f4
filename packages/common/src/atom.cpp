/*
 * Interns texts in one process-wide set under a mutex: the constructor finds or inserts the text
 * and keeps the address of the shared copy.
 */
#include "kestrin_common/atom.h"

#include <mutex>
#include <unordered_set>

namespace kestrin_common {
namespace {

// Empty atoms share this string outside the table, so they need no lock.
const std::string empty_text;

// Transparent hashing lets find() take a string_view without building a string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

struct AtomTable {
  std::mutex mutex;
  // A node-based set: the address of an element never changes once inserted.
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

AtomTable& atom_table() {
  static AtomTable table;
  return table;
}

}  // namespace

Atom::Atom() noexcept : text_(&empty_text) {}

Atom::Atom(std::string_view text) : text_(&empty_text) {
  if (text.empty()) return;
  AtomTable& table = atom_table();
  const std::scoped_lock lock(table.mutex);
  auto found = table.texts.find(text);
  if (found == table.texts.end()) found = table.texts.emplace(text).first;
  text_ = &*found;
}

}  // namespace kestrin_common
