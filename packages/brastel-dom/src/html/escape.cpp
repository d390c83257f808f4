/*
 * Escapes text for markup and turns character references back into UTF-8. The escapers append to
 * the caller's string and change only single ASCII characters, so multi-byte sequences pass
 * through intact. decode_character_references copies text up to each "&", then sends "#" forms to
 * decode_numeric and looks names up in a table. A reference that cannot be decoded stays as
 * written.
 */
#include "brastel_dom/html/escape.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "kestrin_common/utf8.h"

namespace brastel_dom::html {
namespace {

// The name leaves out the "&" but includes the closing ";" where the reference has one; the
// decoder relies on that to recognize forms without it.
struct NamedReference {
  std::string_view name;
  std::string_view replacement;
};

// Must be sorted by name in byte order, because the lookup is a binary search.
constexpr NamedReference named_references[] = {
#include "brastel_dom/html/named_char_refs.inc"
};
// Must not be less than the longest name in the table, since longer candidates are never tried.
constexpr std::size_t longest_name = 32;

// An empty result means "not found", so no table entry may have an empty replacement.
std::string_view find_named_reference(std::string_view name) {
  const auto* found = std::lower_bound(std::begin(named_references), std::end(named_references), name,
                                       [](const NamedReference& r, std::string_view n) { return r.name < n; });
  if (found != std::end(named_references) && found->name == name) return found->replacement;
  return {};
}

// The numeric character reference end state's table for the C1 range.
constexpr std::array<char32_t, 32> c1_replacements = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

bool is_ascii_alphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Gives -1 for anything that is not a digit in the base: 'f' is 15 in hexadecimal and -1 in
// decimal.
int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char32_t checked_scalar(std::uint64_t number) {
  if (number == 0 || number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) return U'\uFFFD';
  // The range holds 32 values, one for each table slot: 0x80 reads slot 0 and yields 0x20AC.
  if (number >= 0x80 && number <= 0x9F) return c1_replacements[number - 0x80];
  return static_cast<char32_t>(number);
}

// Decodes a numeric reference starting at the "#"; returns the bytes consumed, 0 when it is none.
std::size_t decode_numeric(std::string_view text, std::size_t hash, std::string& out) {
  std::size_t i = hash + 1;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  std::uint64_t number = 0;
  while (i < text.size() && digit_value(text[i], hex) >= 0) {
    // Capped at the first number past Unicode, so a long run of digits cannot overflow. Once
    // reached, the cap holds for all further digits and checked_scalar returns U+FFFD.
    number = std::min<std::uint64_t>(number * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit_value(text[i], hex)),
                                     0x110000);
    ++i;
  }
  // Nothing has been written to `out` yet, so the caller can still emit the "&" itself.
  if (i == digits_start) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  kestrin_common::append_utf8(out, checked_scalar(number));
  // For "#x41;" this is 5, and "A" has been appended.
  return i - hash;
}

}  // namespace

// Works in a single pass over the input, so the "&" of an inserted reference is not escaped again.
void escape_attribute_value_into(std::string& out, std::string_view value) {
  for (const char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

void escape_text_into(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

std::string decode_character_references(std::string_view text, bool in_attribute) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    if (i < text.size() && text[i] == '#') {
      const std::size_t used = decode_numeric(text, i, out);
      if (used == 0) {
        // Only the "&" is written; `i` still points at the "#", which the next round copies as
        // ordinary text.
        out.push_back('&');
      } else {
        i += used;
      }
      continue;
    }
    if (i >= text.size() || !is_ascii_alphanumeric(text[i])) {
      out.push_back('&');
      continue;
    }
    // The longest name in the table that the text starts with.
    bool matched = false;
    // For "&notit;" the lengths 6, 5 and 4 find nothing, then "not" matches and the result is
    // "¬it;". In an attribute the "i" that follows keeps it as written.
    for (std::size_t length = std::min(longest_name, text.size() - i); length > 0; --length) {
      const std::string_view name = text.substr(i, length);
      const std::string_view replacement = find_named_reference(name);
      if (replacement.empty()) continue;
      const std::size_t after = i + length;
      const bool historical = name.back() != ';' && in_attribute && after < text.size() &&
                              (text[after] == '=' || is_ascii_alphanumeric(text[after]));
      if (!historical) {
        out.append(replacement);
        i = after;
        matched = true;
      }
      break;
    }
    // `i` has not moved, so the name itself is copied by the next round.
    if (!matched) out.push_back('&');
  }
  return out;
}

}  // namespace brastel_dom::html
