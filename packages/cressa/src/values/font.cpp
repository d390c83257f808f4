/*
 * Parses the font properties into values and prints family lists and variation settings back as
 * CSS. Keywords that depend on context, such as "bolder" or "larger", are kept as keywords, and
 * separate helpers turn weights, stretch and absolute sizes into numbers. The family and variation
 * parsers loop over comma-separated entries and give up on the first bad one, so no partial list
 * is returned. Their serialisers mirror them, and quote a family name where the bare word could be
 * read as something else.
 */
#include "cressa/values/font.h"

#include <algorithm>
#include <cctype>

#include "cressa/atom.h"
#include "cressa/parser.h"
#include "cressa/values/numeric.h"

namespace cressa {

// Builds the list entry by entry. A string is taken as a name as it stands, while identifiers may
// be a generic family or an unquoted name. Empty input and a trailing comma both fail, because
// each pass must start with a string or an identifier.
std::optional<FontFamilyList> parse_font_family_list(TokenStream& s) {
  FontFamilyList out;
  for (;;) {
    const Token& t = s.peek_skip_ws();
    FontFamily f;
    if (t.type == TokenType::String) {
      s.next();
      f.name = t.value;
    } else if (t.type == TokenType::Ident) {
      // A single generic keyword is the generic family; a name of several identifiers is joined
      // with single spaces (CSS Fonts 4, 2.1).
      auto kw = keyword_from_name(t.value);
      static constexpr Keyword kGeneric[] = {
          Keyword::Serif, Keyword::SansSerif, Keyword::Monospace, Keyword::Cursive,
          Keyword::Fantasy, Keyword::SystemUi, Keyword::Math, Keyword::UiSerif,
          Keyword::UiSansSerif, Keyword::UiMonospace, Keyword::UiRounded};
      std::uint32_t start = s.position();
      s.next();
      const Token& after = s.peek_skip_ws();
      // The keyword counts as generic when it is the whole entry. In "fantasy quest" another
      // identifier follows, so both words form a family name.
      bool alone = after.type == TokenType::Comma || s.at_end();
      if (alone && kw && std::find(std::begin(kGeneric), std::end(kGeneric), *kw) != std::end(kGeneric)) {
        f.generic = true;
        f.generic_family = generic_family_of(*kw);
      } else {
        // A CSS-wide keyword such as "inherit" applies to the whole property and cannot open an
        // unquoted name. As a quoted string it is accepted by the branch above.
        if (is_css_wide_keyword(t.value)) return std::nullopt;
        // One identifier was consumed to look ahead, so the stream goes back and the loop reads
        // the name from its first word.
        s.set_position(start);
        std::string name;
        while (s.peek_skip_ws().type == TokenType::Ident) {
          if (!name.empty()) name.push_back(' ');
          name += s.next().value;
        }
        f.name = std::move(name);
      }
    } else {
      return std::nullopt;
    }
    out.families.push_back(std::move(f));
    const Token& sep = s.peek_skip_ws();
    if (sep.type != TokenType::Comma) break;
    s.next();
  }
  // Leaving the loop means that no comma followed, so remaining text, such as an identifier after
  // a quoted name, makes the list invalid.
  if (!s.only_ws_left()) return std::nullopt;
  return out;
}

// The ui- forms of serif, sans-serif and monospace share a value with the plain ones, so the
// distinction is gone once a list is parsed.
GenericFamily generic_family_of(Keyword k) {
  switch (k) {
    case Keyword::Serif:
    case Keyword::UiSerif: return GenericFamily::Serif;
    case Keyword::SansSerif:
    case Keyword::UiSansSerif: return GenericFamily::SansSerif;
    case Keyword::Monospace:
    case Keyword::UiMonospace: return GenericFamily::Monospace;
    case Keyword::Cursive: return GenericFamily::Cursive;
    case Keyword::Fantasy: return GenericFamily::Fantasy;
    case Keyword::SystemUi: return GenericFamily::SystemUi;
    default: return GenericFamily::None;
  }
}

std::string_view generic_family_name(GenericFamily g) {
  switch (g) {
    case GenericFamily::Serif: return "serif";
    case GenericFamily::SansSerif: return "sans-serif";
    case GenericFamily::Monospace: return "monospace";
    case GenericFamily::Cursive: return "cursive";
    case GenericFamily::Fantasy: return "fantasy";
    case GenericFamily::SystemUi: return "system-ui";
    case GenericFamily::None: break;
  }
  return "";
}

std::optional<Value> parse_font_variation_settings(TokenStream& s) {
  if (s.peek_skip_ws().is_ident("normal")) {
    s.next();
    // "normal" is stored as an empty list, which the serialiser turns back into "normal".
    return Value(std::make_shared<const FontVariationList>());
  }
  FontVariationList list;
  for (;;) {
    const Token& t = s.next_skip_ws();
    if (t.type != TokenType::String || t.value.size() != 4) return std::nullopt;
    std::uint32_t tag = 0;
    for (char c : t.value) {
      // Tags are limited to printable ASCII. Where char is signed, bytes above 0x7f are negative
      // and are caught by the lower bound.
      if (c < 0x20 || c > 0x7e) return std::nullopt;
      // Packs the four characters with the first in the highest byte, so "wght" becomes
      // 0x77676874. The cast prevents sign extension from spilling into the other bytes.
      tag = (tag << 8) | static_cast<unsigned char>(c);
    }
    auto v = parse_number(s);
    if (!v) return std::nullopt;
    list.settings.push_back({tag, *v});
    if (s.peek_skip_ws().type != TokenType::Comma) break;
    s.next();
  }
  return Value(std::make_shared<const FontVariationList>(std::move(list)));
}

std::optional<Value> parse_font_weight(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Ident) {
    auto kw = keyword_from_name(t.value);
    // "bolder" and "lighter" stay keywords because their number depends on the inherited weight.
    // An unknown identifier leaves kw empty, which equals none of the four.
    if (kw == Keyword::Normal || kw == Keyword::Bold || kw == Keyword::Bolder || kw == Keyword::Lighter) {
      s.next();
      return Value(*kw);
    }
    return std::nullopt;
  }
  auto n = parse_number(s);
  // Both ends are included, so 1 and 1000 are valid, as are values between the hundreds such as
  // 350.
  if (!n || *n < 1 || *n > 1000) return std::nullopt;
  return Value(*n);
}

// The type of the result tells the styles apart: normal and italic are keywords, while oblique is
// an Angle. "oblique 20deg" gives 20, and an angle beyond 90 degrees either way makes the value
// invalid.
std::optional<Value> parse_font_style(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.is_ident("normal") || t.is_ident("italic")) {
    s.next();
    return Value(t.is_ident("normal") ? Keyword::Normal : Keyword::Italic);
  }
  if (t.is_ident("oblique")) {
    s.next();
    if (auto a = parse_angle(s)) {
      if (*a < -90 || *a > 90) return std::nullopt;
      return Value(Angle{*a});
    }
    return Value(Angle{14});  // the default oblique angle of CSS Fonts 4
  }
  return std::nullopt;
}

// Also acts as the membership test for parse_font_stretch: a keyword without a percentage here is
// not a valid stretch value.
std::optional<float> stretch_keyword_percent(Keyword k) {
  switch (k) {
    case Keyword::UltraCondensed: return 50;
    case Keyword::ExtraCondensed: return 62.5f;
    case Keyword::Condensed: return 75;
    case Keyword::SemiCondensed: return 87.5f;
    case Keyword::Normal: return 100;
    case Keyword::SemiExpanded: return 112.5f;
    case Keyword::Expanded: return 125;
    case Keyword::ExtraExpanded: return 150;
    case Keyword::UltraExpanded: return 200;
    default: return std::nullopt;
  }
}

std::optional<Value> parse_font_stretch(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Ident) {
    auto kw = keyword_from_name(t.value);
    if (!kw || !stretch_keyword_percent(*kw)) return std::nullopt;
    s.next();
    // Keywords are replaced by their percentage at once, so "condensed" and "75%" both yield 75
    // and compare equal.
    return Value(*stretch_keyword_percent(*kw));
  }
  if (t.type == TokenType::Percentage && t.number >= 0) {
    s.next();
    return Value(static_cast<float>(t.number));
  }
  return std::nullopt;
}

// Scales the keyword from the given medium size. With a medium of 16, small is about 14.2, large
// is 19.2 and xx-large is 32. Keywords that are not absolute sizes, "larger" and "smaller" among
// them, give no result.
std::optional<float> absolute_size_px(Keyword k, float medium) {
  switch (k) {
    case Keyword::XxSmall: return medium * 3 / 5;
    case Keyword::XSmall: return medium * 3 / 4;
    case Keyword::Small: return medium * 8 / 9;
    case Keyword::Medium: return medium;
    case Keyword::Large: return medium * 6 / 5;
    case Keyword::XLarge: return medium * 3 / 2;
    case Keyword::XxLarge: return medium * 2;
    case Keyword::XxxLarge: return medium * 3;
    default: return std::nullopt;
  }
}

std::optional<Value> parse_font_size(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Ident) {
    auto kw = keyword_from_name(t.value);
    // The 16 has no effect on the result: the call just asks whether the keyword is an absolute
    // size, and the keyword itself is returned for later resolution.
    if (kw && (absolute_size_px(*kw, 16) || kw == Keyword::Larger || kw == Keyword::Smaller)) {
      s.next();
      return Value(*kw);
    }
    return std::nullopt;
  }
  auto lp = parse_length_percentage(s, {.negative = false});
  if (!lp) return std::nullopt;
  return Value(*lp);
}

// Maps an inherited weight to the next bolder step: 300 gives 400, 400 gives 700 and 600 gives
// 900. The maximum keeps a weight already above 900, such as 950, from becoming lighter.
float bolder_weight(float p) {
  if (p < 350) return 400;
  if (p < 550) return 700;
  return std::max(p, 900.0f);
}

// The counterpart of bolder_weight: 400 gives 100, 700 gives 400 and 900 gives 700. Weights under
// 100 are returned unchanged, since moving them to 100 would make them heavier.
float lighter_weight(float p) {
  if (p < 100) return p;
  if (p < 550) return 100;
  if (p < 750) return 400;
  return 700;
}

namespace {

// A family name stays unquoted when it is one identifier that is not a generic family or a
// CSS-wide keyword; names with spaces are quoted, as browsers print them.
bool family_name_is_identifiers(std::string_view name) {
  if (name.empty() || name.find(' ') != std::string_view::npos) return false;
  static constexpr std::string_view reserved[] = {"serif", "sans-serif", "monospace", "cursive", "fantasy",
                                                  "system-ui", "inherit", "initial", "unset", "default",
                                                  "revert", "revert-layer"};
  // A family that was written as the string "serif" must keep its quotes, or reading the output
  // again would give the generic family instead.
  for (std::string_view r : reserved) {
    if (eq_ignore_ascii_case(name, r)) return false;
  }
  // Skips a leading "-" or "--". After two hyphens any identifier character may follow, but
  // otherwise the next one must be a letter, an underscore or non-ASCII, so "-9a" and "3d" are
  // quoted. A name made of hyphens alone, "-" or "--", is refused by the next line.
  const std::size_t lead = name.starts_with("--") ? 2 : name.starts_with('-') ? 1 : 0;
  if (lead == name.size()) return false;
  const unsigned char c0 = static_cast<unsigned char>(name[lead]);
  if (lead < 2 && !(std::isalpha(c0) || c0 == '_' || c0 >= 0x80)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(lead), name.end(), [](char ch) {
    // The character functions need a value in the range of unsigned char; a negative char from a
    // non-ASCII name would be undefined behaviour.
    const unsigned char c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '_' || c == '-' || c >= 0x80;
  });
}

}  // namespace

// Names containing spaces come out quoted even if they were written without quotes, so Times New
// Roman, serif prints as "Times New Roman", serif.
void serialize(std::string& out, const FontFamilyList& list) {
  for (std::size_t i = 0; i < list.families.size(); ++i) {
    if (i) out += ", ";
    const FontFamily& f = list.families[i];
    if (f.generic) {
      out += generic_family_name(f.generic_family);
    } else if (family_name_is_identifiers(f.name)) {
      out += f.name;
    } else {
      serialize_string(out, f.name);
    }
  }
}

void serialize(std::string& out, const FontVariationList& list) {
  if (list.settings.empty()) {
    out += "normal";
    return;
  }
  for (std::size_t i = 0; i < list.settings.size(); ++i) {
    if (i) out += ", ";
    std::string tag;
    // Undoes the packing of the parser from the highest byte down, so 0x77676874 gives back "wght"
    // and the whole entry reads "wght" 700.
    for (int shift = 24; shift >= 0; shift -= 8) tag += static_cast<char>((list.settings[i].tag >> shift) & 0xFF);
    serialize_string(out, tag);
    out += ' ';
    serialize_number(out, list.settings[i].value);
  }
}

}  // namespace cressa
