#include "kestrin_common/atom.h"

#include <mutex>
#include <unordered_set>

namespace kestrin_common {
namespace {

const std::string empty_text;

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

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace kestrin_common
