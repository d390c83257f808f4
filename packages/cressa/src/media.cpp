/*
 * Parses media query lists into condition trees and evaluates those trees against a device. The
 * list parser splits at commas and hands each part to the query parser, which reads an optional
 * type and then a condition; conditions and parentheses call each other recursively down to single
 * features. Values are reduced to plain floats while parsing, so evaluation is just comparisons.
 * Errors are contained: an unknown form in parentheses becomes a false condition, and a broken
 * query becomes one that never matches, leaving its neighbours in the list intact.
 */
#include "cressa/media.h"

#include <cmath>

#include "cressa/atom.h"
#include "cressa/parser.h"
#include "cressa/values/length.h"

namespace cressa {
namespace {

// Bounds the recursion so that deeply nested input cannot exhaust the stack. Depth starts at 0, so
// 17 levels are parsed; anything deeper makes the innermost parsed level false.
constexpr int kMaxDepth = 16;

// Declared ahead because conditions and parentheses parse each other.
std::optional<MediaCondition> parse_condition(TokenStream& s, int depth);

MediaCondition always_false() {
  MediaCondition c;
  c.kind = MediaCondition::Kind::False;
  return c;
}

// A value of a range feature: a length (px; em and rem against 16px), a number, or a ratio.
std::optional<float> feature_value(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Dimension) {
    auto unit = length_unit_from_name(t.value);
    s.next();
    // Resolutions come out in dots per px: 2dppx and 2x give 2, and 192dpi gives 192 / 96 = 2.
    if (!unit) {
      if (eq_ignore_ascii_case(t.value, "dppx") || eq_ignore_ascii_case(t.value, "x")) return static_cast<float>(t.number);
      if (eq_ignore_ascii_case(t.value, "dpi")) return static_cast<float>(t.number / 96);
      return std::nullopt;
    }
    double v = t.number;
    // Lengths become px: 2em is 32, 1in is 96 and 72pt is 96. Units outside this list give no
    // value.
    switch (*unit) {
      case LengthUnit::Px: break;
      case LengthUnit::Em:
      case LengthUnit::Rem: v *= 16; break;
      case LengthUnit::In: v *= 96; break;
      case LengthUnit::Cm: v *= 96 / 2.54; break;
      case LengthUnit::Mm: v *= 96 / 25.4; break;
      case LengthUnit::Pt: v *= 96.0 / 72; break;
      case LengthUnit::Pc: v *= 16; break;
      default: return std::nullopt;
    }
    return static_cast<float>(v);
  }
  if (t.type == TokenType::Number) {
    s.next();
    double v = t.number;
    // A ratio is stored as its quotient, so 16/9 becomes about 1.78. A zero divisor is refused
    // before the division.
    if (s.peek_skip_ws().is_delim('/')) {
      s.next();
      const Token& d = s.next_skip_ws();
      if (d.type != TokenType::Number || d.number == 0) return std::nullopt;
      v /= d.number;
    }
    return static_cast<float>(v);
  }
  return std::nullopt;
}

// Strips a range prefix and reports it apart from the name: 0 for none, 1 for min-, 2 for max-.
// "Min-Width" gives Width with prefix 1.
MediaFeature::Name feature_name(std::string_view n, int& prefix) {
  std::string lower = ascii_lower(n);
  prefix = 0;
  if (lower.starts_with("min-")) {
    prefix = 1;
    lower = lower.substr(4);
  } else if (lower.starts_with("max-")) {
    prefix = 2;
    lower = lower.substr(4);
  }
  if (lower == "width") return MediaFeature::Name::Width;
  if (lower == "height") return MediaFeature::Name::Height;
  if (lower == "orientation") return MediaFeature::Name::Orientation;
  if (lower == "prefers-color-scheme") return MediaFeature::Name::PrefersColorScheme;
  if (lower == "aspect-ratio") return MediaFeature::Name::AspectRatio;
  if (lower == "resolution") return MediaFeature::Name::Resolution;
  return MediaFeature::Name::Unknown;
}

// Mirrors a comparison so that the feature name can stand on the left: 400px <= width is the same
// as width >= 400px. Equality reads the same both ways.
MediaFeature::Op flip(MediaFeature::Op op) {
  using O = MediaFeature::Op;
  switch (op) {
    case O::Less: return O::Greater;
    case O::LessEqual: return O::GreaterEqual;
    case O::Greater: return O::Less;
    case O::GreaterEqual: return O::LessEqual;
    default: return op;
  }
}

std::optional<MediaFeature::Op> parse_op(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  using O = MediaFeature::Op;
  if (t.is_delim('=')) {
    s.next();
    return O::Equal;
  }
  if (t.is_delim('<') || t.is_delim('>')) {
    bool less = t.is_delim('<');
    s.next();
    // Whitespace is not skipped here, so "<=" must be written without a gap; in "< =" the stray
    // "=" then fails as a value.
    if (s.peek().is_delim('=')) {
      s.next();
      return less ? O::LessEqual : O::GreaterEqual;
    }
    return less ? O::Less : O::Greater;
  }
  return std::nullopt;
}

// The contents of "( ... )" holding a media feature (Media Queries 4, 3).
std::optional<MediaCondition> parse_feature(TokenStream& s) {
  MediaCondition out;
  const Token& first = s.peek_skip_ws();
  int prefix = 0;
  if (first.type == TokenType::Ident) {
    MediaFeature f;
    f.name = feature_name(first.value, prefix);
    s.next();
    const Token& t = s.peek_skip_ws();
    // Whitespace was skipped just before, so being at the end means the name stands alone, as in
    // (width). A prefixed name needs a value.
    if (s.at_end()) {
      if (prefix) return std::nullopt;
      f.op = MediaFeature::Op::Boolean;
    } else if (t.type == TokenType::Colon) {
      s.next();
      if (f.name == MediaFeature::Name::Orientation || f.name == MediaFeature::Name::PrefersColorScheme) {
        const Token& k = s.next_skip_ws();
        if (k.type != TokenType::Ident) return std::nullopt;
        f.keyword = ascii_lower(k.value);
        f.op = MediaFeature::Op::Equal;
      } else {
        auto v = feature_value(s);
        // An unknown feature may carry a value that cannot be read, since its condition turns out
        // false either way.
        if (!v && f.name != MediaFeature::Name::Unknown) return std::nullopt;
        f.value = v.value_or(0);
        f.op = prefix == 1 ? MediaFeature::Op::GreaterEqual
               : prefix == 2 ? MediaFeature::Op::LessEqual : MediaFeature::Op::Equal;
      }
    } else if (auto op = parse_op(s)) {
      // name < value [and a second comparison is not allowed in this order]
      if (prefix) return std::nullopt;
      auto v = feature_value(s);
      if (!v) return std::nullopt;
      f.op = *op;
      f.value = *v;
    } else {
      return std::nullopt;
    }
    if (!s.only_ws_left()) return std::nullopt;
    out.feature = f;
    if (f.name == MediaFeature::Name::Unknown) return always_false();
    return out;
  }
  // value op name [op value]
  auto v1 = feature_value(s);
  if (!v1) return std::nullopt;
  auto op1 = parse_op(s);
  if (!op1) return std::nullopt;
  const Token& name = s.next_skip_ws();
  if (name.type != TokenType::Ident) return std::nullopt;
  MediaFeature f;
  f.name = feature_name(name.value, prefix);
  if (prefix) return std::nullopt;
  // The value came first, so the operator is turned round. For 400px <= width <= 700px this first
  // half becomes width >= 400.
  f.op = flip(*op1);
  f.value = *v1;
  MediaCondition a;
  a.feature = f;
  if (s.only_ws_left()) return f.name == MediaFeature::Name::Unknown ? always_false() : a;
  auto op2 = parse_op(s);
  auto v2 = op2 ? feature_value(s) : std::nullopt;
  if (!v2 || !s.only_ws_left()) return std::nullopt;
  MediaCondition b;
  b.feature = f;
  // The second comparison already has the name on its left and keeps its operator. Both halves are
  // then joined with And.
  b.feature.op = *op2;
  b.feature.value = *v2;
  out.kind = MediaCondition::Kind::And;
  out.children = {a, b};
  return f.name == MediaFeature::Name::Unknown ? always_false() : out;
}

std::optional<MediaCondition> parse_in_parens(TokenStream& s, int depth) {
  const Token& t = s.peek_skip_ws();
  if (t.type != TokenType::LeftParen || depth > kMaxDepth) return std::nullopt;
  // The inner stream is made before the outer one steps over the whole block, so the outer stream
  // goes on behind the closing parenthesis whatever happens inside.
  TokenStream inner = s.enter(t);
  s.next();
  std::uint32_t save = inner.position();
  if (auto c = parse_condition(inner, depth + 1); c && inner.only_ws_left()) return c;
  // The failed attempt may have consumed tokens, so the feature parser starts again from the first
  // one.
  inner.set_position(save);
  if (auto f = parse_feature(inner)) return f;
  // An unknown form inside parentheses is false, not an error (Media Queries 4, 3.2).
  return always_false();
}

// Reads either one negated group or a chain of groups joined by a single kind of operator. Tokens
// after the condition are left in the stream, and callers decide whether they are an error.
std::optional<MediaCondition> parse_condition(TokenStream& s, int depth) {
  if (s.peek_skip_ws().is_ident("not")) {
    s.next();
    auto c = parse_in_parens(s, depth);
    if (!c) return std::nullopt;
    MediaCondition n;
    n.kind = MediaCondition::Kind::Not;
    n.children.push_back(std::move(*c));
    return n;
  }
  auto first = parse_in_parens(s, depth);
  if (!first) return std::nullopt;
  std::optional<MediaCondition::Kind> joiner;
  MediaCondition out;
  out.children.push_back(std::move(*first));
  for (;;) {
    std::uint32_t save = s.position();
    const Token& t = s.peek_skip_ws();
    MediaCondition::Kind k;
    if (t.is_ident("and")) k = MediaCondition::Kind::And;
    else if (t.is_ident("or")) k = MediaCondition::Kind::Or;
    else {
      s.set_position(save);
      break;
    }
    if (joiner && *joiner != k) return std::nullopt;  // and/or may not mix without parentheses
    joiner = k;
    s.next();
    auto c = parse_in_parens(s, depth);
    if (!c) return std::nullopt;
    out.children.push_back(std::move(*c));
  }
  // A lone group is returned as it is, without a wrapping And or Or node.
  if (!joiner) return std::move(out.children[0]);
  out.kind = *joiner;
  return out;
}

std::optional<MediaQuery> parse_query(TokenStream& s) {
  MediaQuery q;
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::LeftParen || t.is_ident("not")) {
    // "not" can open a condition, as in not (width), or precede a media type, as in not print. The
    // condition is tried first, and on failure the stream goes back to read a type.
    std::uint32_t save = s.position();
    if (auto c = parse_condition(s, 0); c && s.only_ws_left()) {
      q.condition = std::move(c);
      return q;
    }
    s.set_position(save);
  }
  if (t.is_ident("not") || t.is_ident("only")) {
    q.negated = t.is_ident("not");
    s.next();
  }
  const Token& type = s.next_skip_ws();
  // These words are reserved and cannot serve as media types.
  if (type.type != TokenType::Ident || type.is_ident("and") || type.is_ident("or") || type.is_ident("not")) {
    return std::nullopt;
  }
  q.media_type = ascii_lower(type.value);
  if (s.only_ws_left()) return q;
  if (!s.next_skip_ws().is_ident("and")) return std::nullopt;
  auto c = parse_condition(s, 0);
  if (!c || !s.only_ws_left()) return std::nullopt;
  q.condition = std::move(c);
  return q;
}

bool compare(float actual, MediaFeature::Op op, float v) {
  using O = MediaFeature::Op;
  switch (op) {
    case O::Boolean: return actual != 0;
    case O::Equal: return actual == v;
    case O::Less: return actual < v;
    case O::LessEqual: return actual <= v;
    case O::Greater: return actual > v;
    case O::GreaterEqual: return actual >= v;
  }
  return false;
}

// Walks the tree recursively; And and Or stop at the first child that settles the result. Not
// reads its single child without a check, which the parser supplies.
bool evaluate(const MediaCondition& c, const Device& d) {
  switch (c.kind) {
    case MediaCondition::Kind::False: return false;
    case MediaCondition::Kind::Not: return !evaluate(c.children[0], d);
    case MediaCondition::Kind::And:
      for (const auto& k : c.children) {
        if (!evaluate(k, d)) return false;
      }
      return true;
    case MediaCondition::Kind::Or:
      for (const auto& k : c.children) {
        if (evaluate(k, d)) return true;
      }
      return false;
    case MediaCondition::Kind::Feature: break;
  }
  const MediaFeature& f = c.feature;
  switch (f.name) {
    case MediaFeature::Name::Width: return compare(d.viewport_width, f.op, f.value);
    case MediaFeature::Name::Height: return compare(d.viewport_height, f.op, f.value);
    case MediaFeature::Name::AspectRatio:
      // The height test guards the division, so a device with no height matches no aspect-ratio
      // feature.
      return d.viewport_height > 0 && compare(d.viewport_width / d.viewport_height, f.op, f.value);
    case MediaFeature::Name::Resolution: return compare(d.device_pixel_ratio, f.op, f.value);
    case MediaFeature::Name::Orientation: {
      if (f.op == MediaFeature::Op::Boolean) return true;
      // A square viewport counts as portrait.
      bool portrait = d.viewport_height >= d.viewport_width;
      return f.keyword == (portrait ? "portrait" : "landscape");
    }
    case MediaFeature::Name::PrefersColorScheme:
      if (f.op == MediaFeature::Op::Boolean) return true;
      return f.keyword == (d.color_scheme == ColorScheme::Dark ? "dark" : "light");
    case MediaFeature::Name::Unknown: return false;
  }
  return false;
}

}  // namespace

bool MediaList::matches(const Device& d) const {
  if (queries.empty()) return true;
  for (const auto& q : queries) {
    bool type_ok = q.media_type.empty() || q.media_type == "all" || q.media_type == d.media_type;
    bool ok = type_ok && (!q.condition || evaluate(*q.condition, d));
    // Negation covers type and condition together: "not screen and (min-width: 600px)" matches a
    // screen 500px wide, because the part after "not" is false.
    if (q.negated) ok = !ok;
    if (ok) return true;
  }
  return false;
}

MediaList parse_media_list(TokenStream& s) {
  MediaList list;
  if (s.only_ws_left()) return list;
  for (;;) {
    // Stepping moves over whole blocks, so a comma inside parentheses does not split the list.
    std::uint32_t start = s.position();
    while (!s.at_end() && s.peek().type != TokenType::Comma) s.next();
    TokenStream part(s.tokens(), start, s.position());
    // An invalid query is "not all" (Media Queries 4, 3.2).
    if (auto q = parse_query(part)) {
      list.queries.push_back(std::move(*q));
    } else {
      // A negated "all" is false on every device, so a bad query adds nothing while the others
      // still count.
      MediaQuery never;
      never.negated = true;
      never.media_type = "all";
      list.queries.push_back(never);
    }
    if (s.at_end()) break;
    s.next();
  }
  return list;
}

// The tokens live only during this call; the list keeps its own strings and numbers.
MediaList parse_media_list_text(std::string_view css) {
  auto tokens = tokenize(css);
  TokenStream s(tokens);
  return parse_media_list(s);
}

}  // namespace cressa
