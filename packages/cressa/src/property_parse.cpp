/*
 * Turns the tokens of one longhand declaration into a Value, or into nothing when they do not fit
 * the property. parse_longhand hands the stream to parse_grammar, which looks up the property's
 * grammar and flags and then parses in place, calls a helper here, or calls a parser from the
 * values headers. They all move one shared TokenStream forward, and a failed attempt may leave it
 * partway, so a caller should drop the stream after a failure. Leftover tokens are caught in one
 * place, parse_longhand, so the single grammars do not look for the end themselves.
 */
#include "cressa/property_parse.h"

#include "cressa/compute.h"
#include "cressa/parser.h"
#include "cressa/values/display.h"
#include "cressa/values/font.h"
#include "cressa/values/grid.h"
#include "cressa/values/image.h"
#include "cressa/values/numeric.h"
#include "cressa/values/position.h"
#include "cressa/values/shadow.h"
#include "cressa/values/text.h"
#include "cressa/values/timing.h"
#include "cressa/values/transform.h"

namespace cressa {
namespace {

// Takes one identifier that is both a known keyword and one this property accepts. On failure the
// identifier is not consumed, and the length, color and integer branches rely on that to try their
// own grammar on the same token.
std::optional<Keyword> parse_keyword_of(PropertyId id, TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type != TokenType::Ident) return std::nullopt;
  auto k = keyword_from_name(t.value);
  if (!k || !accepts_keyword(id, *k)) return std::nullopt;
  s.next();
  return k;
}

// The property flags name restrictions while LengthParse names permissions, so both are inverted
// here. A property with neither flag takes negative lengths and percentages.
LengthParse length_flags(const PropertyInfo& info) {
  LengthParse how;
  how.negative = !(info.flags & kNonNegative);
  how.percent = !(info.flags & kNoPercent);
  return how;
}

// A comma-separated list of one item grammar.
template <class F>
std::optional<Value> parse_comma_list(TokenStream& s, F&& item) {
  // Even a single item comes back as a one-element list, so readers of a list property need not
  // handle a bare value.
  std::vector<Value> items;
  for (;;) {
    auto v = item();
    if (!v) return std::nullopt;
    items.push_back(std::move(*v));
    if (s.peek_skip_ws().type != TokenType::Comma) break;
    // A comma commits to another item, so a trailing comma makes the next item() call fail and
    // rejects the whole list.
    s.next();
  }
  return Value(make_list(std::move(items)));
}

std::optional<Value> parse_size(PropertyId id, const PropertyInfo& info, TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::Ident) {
    auto k = keyword_from_name(t.value);
    // The sizing keywords of CSS Sizing 3 and 4, plus the property's own (none, content).
    bool ok = k && (*k == Keyword::MinContent || *k == Keyword::MaxContent ||
                    *k == Keyword::FitContent || *k == Keyword::Stretch ||
                    *k == Keyword::WebkitFillAvailable ||
                    (*k == Keyword::Auto && id != PropertyId::MaxWidth && id != PropertyId::MaxHeight) ||
                    accepts_keyword(id, *k));
    // An identifier cannot start a length, so an unsuitable one ends the parse here instead of
    // falling through to parse_length_percentage. For example, auto is refused for max-width
    // unless accepts_keyword lists it for that property.
    if (!ok) return std::nullopt;
    s.next();
    return Value(*k);
  }
  if (t.is_function("fit-content")) {
    TokenStream args = s.enter(t);
    auto lp = parse_length_percentage(args, {.negative = false});
    if (!lp || !args.only_ws_left()) return std::nullopt;
    s.next();
    return Value(Keyword::FitContent);
  }
  auto lp = parse_length_percentage(s, length_flags(info));
  if (!lp) return std::nullopt;
  return Value(*lp);
}

// The forms made of several words are tested before the plain keyword, because first, last, safe
// and unsafe are not complete values by themselves.
std::optional<Value> parse_alignment(PropertyId id, TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  // "first baseline" and "last baseline" (CSS Box Alignment 3, 4.2).
  if (t.is_ident("first") || t.is_ident("last")) {
    bool last = t.is_ident("last");
    s.next();
    if (!s.peek_skip_ws().is_ident("baseline") || !accepts_keyword(id, Keyword::Baseline)) return std::nullopt;
    s.next();
    return Value(last ? Keyword::LastBaseline : Keyword::Baseline);
  }
  if (t.is_ident("safe") || t.is_ident("unsafe")) {
    s.next();
    auto k = parse_keyword_of(id, s);
    // An overflow prefix goes only with a keyword that names a position, such as center.
    // Distribution, stretching and baseline values are refused after it, even when the property
    // accepts them alone.
    if (!k || *k == Keyword::Baseline || *k == Keyword::Normal || *k == Keyword::Stretch ||
        *k == Keyword::Auto || *k == Keyword::SpaceBetween || *k == Keyword::SpaceAround ||
        *k == Keyword::SpaceEvenly || *k == Keyword::Legacy) {
      return std::nullopt;
    }
    return Value(*k);
  }
  if (t.is_ident("legacy") && accepts_keyword(id, Keyword::Legacy)) {
    s.next();
    const Token& n = s.peek_skip_ws();
    if (n.is_ident("left") || n.is_ident("right") || n.is_ident("center")) s.next();
    return Value(Keyword::Legacy);
  }
  auto k = parse_keyword_of(id, s);
  if (!k) return std::nullopt;
  // The word legacy may also follow its side, as in "right legacy". For a property that does not
  // accept it, the word is left over and parse_longhand rejects the value.
  if (*k == Keyword::Left || *k == Keyword::Right || *k == Keyword::Center) {
    if (s.peek_skip_ws().is_ident("legacy") && accepts_keyword(id, Keyword::Legacy)) {
      s.next();
      return Value(Keyword::Legacy);
    }
  }
  return Value(*k);
}

std::optional<Value> parse_background_size_item(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.is_ident("cover") || t.is_ident("contain")) {
    s.next();
    return Value(t.is_ident("cover") ? Keyword::Cover : Keyword::Contain);
  }
  auto one = [&]() -> std::optional<Value> {
    if (s.peek_skip_ws().is_ident("auto")) {
      s.next();
      return Value(Keyword::Auto);
    }
    auto lp = parse_length_percentage(s, {.negative = false});
    if (!lp) return std::nullopt;
    return Value(*lp);
  };
  auto w = one();
  if (!w) return std::nullopt;
  // The height is optional. A failed attempt may already have moved the stream, so the position is
  // put back before auto fills in: "50%" becomes {50%, auto}, and a following comma is still there
  // for parse_comma_list.
  std::uint32_t save = s.position();
  auto h = one();
  if (!h) {
    s.set_position(save);
    h = Value(Keyword::Auto);
  }
  return Value(make_list({*w, *h}));
}

// Gives a pair, horizontal then vertical: "repeat-x" becomes {repeat, no-repeat} and a single
// "space" becomes {space, space}. The two axis words stand alone, so in "repeat-x repeat" the
// second word is left over and the value is rejected.
std::optional<Value> parse_repeat_item(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.is_ident("repeat-x")) {
    s.next();
    return Value(make_list({Keyword::Repeat, Keyword::NoRepeat}));
  }
  if (t.is_ident("repeat-y")) {
    s.next();
    return Value(make_list({Keyword::NoRepeat, Keyword::Repeat}));
  }
  auto one = [&]() -> std::optional<Keyword> {
    const Token& k = s.peek_skip_ws();
    for (Keyword kw : {Keyword::Repeat, Keyword::Space, Keyword::Round, Keyword::NoRepeat}) {
      if (k.is_ident(keyword_name(kw))) {
        s.next();
        return kw;
      }
    }
    return std::nullopt;
  };
  auto x = one();
  if (!x) return std::nullopt;
  auto y = one();
  return Value(make_list({*x, y ? *y : *x}));
}

std::optional<Value> parse_line_height(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.is_ident("normal")) {
    s.next();
    return Value(Keyword::Normal);
  }
  // The number is tried before the length so that a bare 0 or 1.5 is kept as a multiplier. In the
  // other order a 0 could be taken as a length.
  if (auto n = parse_number(s, false)) return Value(*n);
  auto lp = parse_length_percentage(s, {.negative = false});
  if (!lp) return std::nullopt;
  return Value(*lp);
}

std::optional<Value> parse_aspect_ratio(TokenStream& s) {
  Ratio r;
  bool have_ratio = false;
  // Two passes let auto and the ratio come in either order, each at most once. "auto 16 / 9" takes
  // auto in the first pass and 16 by 9 in the second. A repeated auto fits neither branch and
  // breaks out, leaving its token for parse_longhand to reject.
  for (int i = 0; i < 2; ++i) {
    const Token& t = s.peek_skip_ws();
    if (t.is_ident("auto") && !r.has_auto) {
      s.next();
      r.has_auto = true;
      continue;
    }
    if (!have_ratio) {
      auto w = parse_number(s, false);
      if (w) {
        // A lone number is a width over a height of 1, so "2" means 2 / 1. Once a slash is seen,
        // the second number is required.
        float h = 1;
        if (s.peek_skip_ws().is_delim('/')) {
          s.next();
          auto hh = parse_number(s, false);
          if (!hh) return std::nullopt;
          h = *hh;
        }
        r.width = *w;
        r.height = h;
        have_ratio = true;
        continue;
      }
    }
    break;
  }
  if (!have_ratio) {
    if (!r.has_auto) return std::nullopt;
    return Value(Keyword::Auto);
  }
  // A degenerate ratio (a zero on either side) behaves as auto (CSS Sizing 4, 2.1).
  if (r.width == 0 || r.height == 0) return Value(Keyword::Auto);
  return Value(std::make_shared<const Ratio>(r));
}

// Picks the parser for the property's grammar and wraps its result in the type that Value holds
// for it. Larger results such as images, shadows and font lists go in as shared pointers to const,
// so copies of a Value can share one object. A grammar with no case falls out of the switch and
// yields nothing.
std::optional<Value> parse_grammar(PropertyId id, TokenStream& s) {
  const PropertyInfo& info = property_info(id);
  switch (info.grammar) {
    case Grammar::Keywords: {
      auto k = parse_keyword_of(id, s);
      return k ? std::optional<Value>(*k) : std::nullopt;
    }
    case Grammar::LengthPercentage: {
      auto lp = parse_length_percentage(s, length_flags(info));
      return lp ? std::optional<Value>(*lp) : std::nullopt;
    }
    case Grammar::LengthKeywords: {
      if (auto k = parse_keyword_of(id, s)) return Value(*k);
      auto lp = parse_length_percentage(s, length_flags(info));
      return lp ? std::optional<Value>(*lp) : std::nullopt;
    }
    case Grammar::Size: return parse_size(id, info, s);
    case Grammar::Number: {
      auto n = parse_number(s, !(info.flags & kNonNegative));
      return n ? std::optional<Value>(*n) : std::nullopt;
    }
    case Grammar::NumberOrPercentage: {
      auto n = parse_number_or_percentage(s);
      return n ? std::optional<Value>(*n) : std::nullopt;
    }
    case Grammar::Integer: {
      auto n = parse_integer(s);
      return n ? std::optional<Value>(*n) : std::nullopt;
    }
    case Grammar::IntegerOrAuto: {
      if (auto k = parse_keyword_of(id, s)) return Value(*k);
      auto n = parse_integer(s);
      // Where the flag is set, the lowest accepted integer is 1, so 0 is rejected along with the
      // negatives.
      if (!n || ((info.flags & kNonNegative) && *n < 1)) return std::nullopt;
      return Value(*n);
    }
    case Grammar::Color: {
      auto c = parse_color(s);
      return c ? std::optional<Value>(*c) : std::nullopt;
    }
    case Grammar::ColorOrAuto: {
      if (auto k = parse_keyword_of(id, s)) return Value(*k);
      auto c = parse_color(s);
      return c ? std::optional<Value>(*c) : std::nullopt;
    }
    case Grammar::LineHeight: return parse_line_height(s);
    case Grammar::FontSize: return parse_font_size(s);
    case Grammar::FontWeight: return parse_font_weight(s);
    case Grammar::FontStyle: return parse_font_style(s);
    case Grammar::FontStretch: return parse_font_stretch(s);
    case Grammar::FontFamily: {
      auto f = parse_font_family_list(s);
      if (!f) return std::nullopt;
      return Value(std::make_shared<const FontFamilyList>(std::move(*f)));
    }
    case Grammar::FontVariations: return parse_font_variation_settings(s);
    case Grammar::Display: {
      auto d = parse_display(s);
      return d ? std::optional<Value>(*d) : std::nullopt;
    }
    case Grammar::BorderWidth: {
      const Token& t = s.peek_skip_ws();
      // The comma operator consumes the word and yields the value in one return. The three words
      // become 1, 3 and 5 px here, so this grammar produces lengths only.
      if (t.is_ident("thin")) return s.next(), Value(LengthPercentage::px(1));
      if (t.is_ident("medium")) return s.next(), Value(LengthPercentage::px(3));
      if (t.is_ident("thick")) return s.next(), Value(LengthPercentage::px(5));
      auto lp = parse_length_percentage(s, {.percent = false, .negative = false});
      return lp ? std::optional<Value>(*lp) : std::nullopt;
    }
    case Grammar::CornerRadius: {
      auto a = parse_length_percentage(s, {.negative = false});
      if (!a) return std::nullopt;
      auto b = parse_length_percentage(s, {.negative = false});
      return Value(make_list({*a, b ? *b : *a}));
    }
    case Grammar::ImageList:
      // CSS pairs the background lists by index, so none is accepted for each item: a layer
      // without an image still keeps its place.
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        if (s.peek_skip_ws().is_ident("none")) {
          s.next();
          return Value(Keyword::None);
        }
        auto img = parse_image(s);
        if (!img) return std::nullopt;
        return Value(std::make_shared<const Image>(std::move(*img)));
      });
    case Grammar::ImageOrNone: {
      if (s.peek_skip_ws().is_ident("none")) return s.next(), Value(Keyword::None);
      auto img = parse_image(s);
      if (!img) return std::nullopt;
      return Value(std::make_shared<const Image>(std::move(*img)));
    }
    case Grammar::PositionXList:
    case Grammar::PositionYList: {
      bool horizontal = info.grammar == Grammar::PositionXList;
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        auto lp = parse_position_axis(s, horizontal);
        return lp ? std::optional<Value>(*lp) : std::nullopt;
      });
    }
    case Grammar::BackgroundSizeList: return parse_comma_list(s, [&] { return parse_background_size_item(s); });
    case Grammar::BackgroundRepeatList: return parse_comma_list(s, [&] { return parse_repeat_item(s); });
    case Grammar::KeywordList:
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        auto k = parse_keyword_of(id, s);
        return k ? std::optional<Value>(*k) : std::nullopt;
      });
    case Grammar::ShadowList: {
      // none is valid only as the whole value and becomes an empty list, so both outcomes have the
      // same shape. In "none, 1px 1px" the comma is left over and parse_longhand rejects it.
      if (s.peek_skip_ws().is_ident("none")) return s.next(), Value(make_list({}));
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        auto sh = parse_shadow(s);
        if (!sh) return std::nullopt;
        return Value(std::make_shared<const Shadow>(*sh));
      });
    }
    case Grammar::Transform: return parse_transform_list(s);
    case Grammar::Translate: return parse_translate(s);
    case Grammar::Rotate: return parse_rotate(s);
    case Grammar::Scale: return parse_scale(s);
    case Grammar::TransformOrigin: return parse_transform_origin(s);
    case Grammar::Position: {
      auto p = parse_position(s);
      if (!p) return std::nullopt;
      return Value(make_list({p->x, p->y}));
    }
    case Grammar::TrackList: return parse_track_list(s);
    case Grammar::TrackSizes: return parse_track_sizes(s);
    case Grammar::GridAreas: return parse_grid_areas(s);
    case Grammar::GridLine: {
      auto l = parse_grid_line(s);
      if (!l) return std::nullopt;
      return Value(std::make_shared<const GridLine>(*l));
    }
    case Grammar::GridAutoFlow: {
      auto f = parse_grid_auto_flow(s);
      return f ? std::optional<Value>(*f) : std::nullopt;
    }
    case Grammar::AspectRatio: return parse_aspect_ratio(s);
    case Grammar::Content: return parse_content(s);
    case Grammar::ListStyleType: return parse_list_style_type(s);
    case Grammar::Cursor: return parse_cursor(s);
    case Grammar::TextIndent: return parse_text_indent(s);
    case Grammar::TextDecorationLine: {
      auto f = parse_text_decoration_line(s);
      return f ? std::optional<Value>(*f) : std::nullopt;
    }
    case Grammar::Alignment: return parse_alignment(id, s);
    case Grammar::BorderSpacing: {
      auto a = parse_length_percentage(s, {.percent = false, .negative = false});
      if (!a) return std::nullopt;
      // One length sets both directions, so "2px" gives {2px, 2px}.
      auto b = parse_length_percentage(s, {.percent = false, .negative = false});
      return Value(make_list({*a, b ? *b : *a}));
    }
    case Grammar::TimeList:
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        auto t = parse_time(s, !(info.flags & kNonNegative));
        return t ? std::optional<Value>(Time{*t}) : std::nullopt;
      });
    case Grammar::TimingList:
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        auto f = parse_timing_function(s);
        if (!f) return std::nullopt;
        return Value(std::make_shared<const TimingFunction>(*f));
      });
    case Grammar::IterationList:
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        if (s.peek_skip_ws().is_ident("infinite")) return s.next(), Value(Keyword::Infinite);
        auto n = parse_number(s, false);
        return n ? std::optional<Value>(*n) : std::nullopt;
      });
    case Grammar::AnimationNameList:
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        const Token& t = s.peek_skip_ws();
        if (t.is_ident("none")) return s.next(), Value(Keyword::None);
        // A quoted name is kept as an Atom, so the string "none" names an animation while the bare
        // word none is the keyword.
        if (t.type == TokenType::String) return s.next(), Value(Atom(t.value));
        auto n = parse_custom_ident(s);
        return n ? std::optional<Value>(*n) : std::nullopt;
      });
    case Grammar::TransitionPropertyList:
      return parse_comma_list(s, [&]() -> std::optional<Value> {
        const Token& t = s.peek_skip_ws();
        // Both special words are tested first, otherwise parse_custom_ident could return them as
        // property names.
        if (t.is_ident("none")) return s.next(), Value(Keyword::None);
        if (t.is_ident("all")) return s.next(), Value(Keyword::All);
        auto n = parse_custom_ident(s);
        if (!n) return std::nullopt;
        return Value(Atom(ascii_lower(n->view())));
      });
  }
  return std::nullopt;
}

}  // namespace

// Success means the value fills the stream apart from whitespace. Given "10px 5px" for a property
// that takes one length, parse_grammar stops after 10px and the remaining token turns the result
// into a failure.
std::optional<Value> parse_longhand(PropertyId id, TokenStream& s) {
  auto v = parse_grammar(id, s);
  if (!v || !s.only_ws_left()) return std::nullopt;
  return v;
}

std::optional<Value> parse_longhand_text(PropertyId id, std::string_view css) {
  // The tokens need a name of their own because the stream reads from them during the whole parse.
  auto tokens = tokenize(css);
  TokenStream s(tokens);
  return parse_longhand(id, s);
}

Value compute_initial(PropertyId id, const Value& specified) {
  // A default context and a null last argument take the place of element data, so this suits only
  // values whose computation needs none.
  ComputeContext cx;
  return compute_value(id, specified, cx, nullptr);
}

}  // namespace cressa
