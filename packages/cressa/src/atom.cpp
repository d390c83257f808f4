/*
 * Interns strings: one process-wide set stores each distinct text once and an atom keeps a pointer
 * to the stored copy, so equal texts lead to the same address. Non-empty texts are added under a
 * mutex, and the case helpers fold only A to Z, leaving other bytes as they are.
 */
#include "cressa/atom.h"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace cressa {
namespace {

struct Interner {
  std::mutex mutex;
  std::unordered_set<std::string> texts;
};

Interner& interner() {
  static Interner* instance = new Interner();  // never destroyed: atoms may outlive static destructors
  return *instance;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

const std::string& Atom::empty_text() {
  static const std::string* empty = &*interner().texts.insert(std::string()).first;
  return *empty;
}

Atom::Atom(std::string_view text) {
  if (text.empty()) {
    text_ = &empty_text();
    return;
  }
  Interner& in = interner();
  std::lock_guard lock(in.mutex);
  // The pointer stays valid as the set grows, because rehashing an unordered_set does not move its
  // elements; erasing one would leave its atoms dangling.
  text_ = &*in.texts.emplace(text).first;
}

bool Atom::eq_ignore_ascii_case(const Atom& other) const {
  return *this == other || cressa::eq_ignore_ascii_case(view(), other.view());
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

}  // namespace cressa
