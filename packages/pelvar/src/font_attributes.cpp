/*
 * Turns text into OpenType tags, and generic font families into their CSS keywords and back.
 */
#include "pelvar/font_attributes.h"

namespace pelvar {

std::optional<Tag> Tag::parse(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  char c[4] = {' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < text.size(); ++i) c[i] = text[i];
  return from_chars(c[0], c[1], c[2], c[3]);
}

std::string_view generic_family_name(GenericFamily family) {
  switch (family) {
    case GenericFamily::Serif: return "serif";
    case GenericFamily::SansSerif: return "sans-serif";
    case GenericFamily::Monospace: return "monospace";
    case GenericFamily::Cursive: return "cursive";
    case GenericFamily::Fantasy: return "fantasy";
    case GenericFamily::SystemUi: return "system-ui";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return "sans-serif";
}

std::optional<GenericFamily> parse_generic_family(std::string_view keyword) {
  for (const auto family : all_generic_families) {
    // The comparison is exact, so "Serif" with a capital finds nothing; callers that accept other
    // spellings must lower the case first.
    if (generic_family_name(family) == keyword) return family;
  }
  return std::nullopt;
}

}  // namespace pelvar
