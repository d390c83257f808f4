// Shorthand properties: each parser reads the whole value and yields every longhand of the
// shorthand, with initial values for the parts left out.
#include <functional>

#include "cressa/parser.h"
#include "cressa/property_parse.h"
#include "cressa/values/grid.h"
#include "cressa/values/numeric.h"
#include "cressa/values/position.h"
#include "cressa/values/timing.h"

namespace cressa {
namespace {

using P = PropertyId;

// Parses one longhand value at the current position without requiring the end of the stream.
std::optional<Value> parse_part(PropertyId id, TokenStream& s) {
  // A longhand grammar consumes as much as it can; we give it the remaining component values and
  // back off to the longest prefix that parses. Shorthand parts are small, so the cost is low.
  std::uint32_t start = s.position();
  s.skip_ws();
  std::uint32_t first = s.position();
  // Holds the token positions where a candidate value may end, shortest first. For "1px solid red"
  // these fall after 1px, after solid and after red. A width parser then tries all three words,
  // then two, and succeeds on "1px" alone.
  std::vector<std::uint32_t> ends;
  // The scan runs on a copy, so s itself stays put until a candidate has parsed.
  TokenStream probe = s;
  while (!probe.at_end()) {
    const Token& t = probe.peek();
    // A comma separates layers and a slash separates halves of a value, so neither can belong to
    // the part being read; the caller deals with them.
    if (t.type == TokenType::Comma || t.is_delim('/')) break;
    probe.next();
    if (probe.peek().type == TokenType::Whitespace || probe.at_end() ||
        probe.peek().type == TokenType::Comma || probe.peek().is_delim('/')) {
      ends.push_back(probe.position());
    }
    // At most nine candidate ends are kept, which bounds the trial parses below. Values that can
    // run longer, such as font families and track lists, are handed to parse_longhand directly by
    // their callers.
    if (ends.size() > 8) break;
  }
  // Longest first matters for longhands of several words: in "underline overline" the shorter
  // prefix would also parse, and the second word would be left over for the next property.
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    TokenStream part(s.tokens(), first, *it);
    if (auto v = parse_longhand(id, part)) {
      s.set_position(*it);
      return v;
    }
  }
  // Rewinding to the position before the whitespace lets the caller offer the same tokens to
  // another property.
  s.set_position(start);
  return std::nullopt;
}

// Any order of the given longhands, each at most once (the || combinator).
bool parse_any_order(TokenStream& s, std::initializer_list<PropertyId> ids, std::vector<std::optional<Value>>& got) {
  // got runs parallel to ids: slot i belongs to the i-th id and stays empty if the value doesn't
  // mention it.
  got.assign(ids.size(), std::nullopt);
  bool any = false;
  for (;;) {
    // peek_skip_ws has to come first, since the two tests after it look at the token it stops on.
    if (s.peek_skip_ws().type == TokenType::Comma || s.peek().is_delim('/') || s.at_end()) break;
    bool matched = false;
    std::size_t i = 0;
    for (PropertyId id : ids) {
      // A filled slot is skipped, which is what limits each longhand to one use. The ids are tried
      // in list order from the start for each part, so a word that two of them accept goes to the
      // earlier one still free.
      if (!got[i]) {
        if (auto v = parse_part(id, s)) {
          got[i] = std::move(v);
          matched = any = true;
          break;
        }
      }
      ++i;
    }
    // A part that no free slot accepts is left unread and isn't an error here. In "solid dashed"
    // the second style stays in the stream, and the caller fails when it finds tokens left over.
    if (!matched) break;
  }
  return any;
}

// Appends one longhand, falling back to its initial value when v is empty. This is how a shorthand
// resets the parts its value leaves out.
void put(LonghandValues& out, PropertyId id, std::optional<Value> v) {
  out.emplace_back(id, v ? std::move(*v) : initial_value(id));
}

// A shorthand of longhands in any order, each at most once, the rest initial.
bool any_order_shorthand(TokenStream& s, std::initializer_list<PropertyId> ids, LonghandValues& out,
                         bool trailing_thickness = false) {
  std::vector<std::optional<Value>> got;
  if (!parse_any_order(s, ids, got)) return false;
  // text-decoration: a thickness may follow; it is read and not kept.
  if (trailing_thickness && !s.only_ws_left()) {
    if (s.peek_skip_ws().is_ident("auto") || s.peek().is_ident("from-font")) s.next();
    else (void)parse_length_percentage(s, {});
  }
  // Leftover tokens reject the whole value, and the check comes before the first write to out.
  if (!s.only_ws_left()) return false;
  std::size_t i = 0;
  // The output follows the order of ids, not the order in the source text. The border case in
  // parse_shorthand depends on this when it picks parts by index.
  for (PropertyId id : ids) put(out, id, std::move(got[i++]));
  return true;
}

// Reads one to four values, all with the grammar of ids[0], so the four longhands must share one
// grammar. ids must be in the order top, right, bottom, left.
bool four_sides(std::span<const PropertyId> ids, TokenStream& s, LonghandValues& out) {
  std::vector<Value> v;
  while (v.size() < 4 && !s.only_ws_left()) {
    auto x = parse_part(ids[0], s);
    if (!x) return false;
    v.push_back(std::move(*x));
  }
  // An empty value fails, and so does a fifth component, which the loop above leaves unread.
  if (v.empty() || !s.only_ws_left()) return false;
  // top, right, bottom, left; missing sides copy their opposite (CSS Box 4, 4.2).
  if (v.size() == 1) v.push_back(v[0]);
  // These steps build on each other, so their order matters. "1px 2px" grows to 1, 2, 1 here and
  // to 1, 2, 1, 2 on the next line; a single value passes through all three steps.
  if (v.size() == 2) v.push_back(v[0]);
  if (v.size() == 3) v.push_back(v[1]);
  for (int i = 0; i < 4; ++i) out.emplace_back(ids[i], v[i]);
  return true;
}

// Width, style and color in any order. The entries are appended as w, st, c whatever the source
// order, with initial values for those missing.
bool border_side(TokenStream& s, PropertyId w, PropertyId st, PropertyId c, LonghandValues& out) {
  return any_order_shorthand(s, {w, st, c}, out);
}

// Reads up to four horizontal radii and, after a slash, up to four vertical ones. "10px 20px /
// 5px" gives h = 10, 20, 10, 20 and v = 5, 5, 5, 5, so the top left corner is 10px by 5px and the
// top right 20px by 5px.
bool parse_border_radius(TokenStream& s, LonghandValues& out) {
  std::vector<LengthPercentage> h, v;
  auto read = [&](std::vector<LengthPercentage>& into) {
    while (into.size() < 4) {
      auto lp = parse_length_percentage(s, {.negative = false});
      // A failed read only ends this list. Whether the next token is a slash, the end or something
      // invalid is settled after the lambda returns.
      if (!lp) break;
      into.push_back(*lp);
    }
    // Both lists need at least one radius, so a slash with nothing after it fails. The fill steps
    // below then repeat the opposite corner, as four_sides does for sides.
    if (into.empty()) return false;
    if (into.size() == 1) into.push_back(into[0]);
    if (into.size() == 2) into.push_back(into[0]);
    if (into.size() == 3) into.push_back(into[1]);
    return true;
  };
  if (!read(h)) return false;
  if (s.peek_skip_ws().is_delim('/')) {
    s.next();
    if (!read(v)) return false;
  } else {
    // Without a slash the corners are circular in specified value: each vertical radius equals the
    // horizontal one.
    v = h;
  }
  if (!s.only_ws_left()) return false;
  // Clockwise from the top left, the same order in which the radii were read and filled. Each
  // longhand gets a two-item list, horizontal radius first.
  const P ids[] = {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius, P::BorderBottomLeftRadius};
  for (int i = 0; i < 4; ++i) out.emplace_back(ids[i], Value(make_list({h[i], v[i]})));
  return true;
}

// Splits a comma-separated value into layers and parses each one.
bool parse_layers(TokenStream& s, const std::function<bool(TokenStream&, bool last)>& layer) {
  // Token ranges of the layers, end exclusive, with the commas in none of them.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::uint32_t start = s.position();
  while (!s.at_end()) {
    if (s.peek().type == TokenType::Comma) {
      ranges.emplace_back(start, s.position());
      s.next();
      start = s.position();
      continue;
    }
    s.next();
  }
  // The last layer has no comma after it and is added here. An empty value therefore yields one
  // empty range, and a trailing comma yields an empty last range; both fail in the loop below.
  ranges.emplace_back(start, s.position());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    TokenStream part(s.tokens(), ranges[i].first, ranges[i].second);
    // The callback learns which layer is last because background allows a color only there. When a
    // later layer fails, earlier ones have already filled the caller's vectors, so callers must
    // check the result before they use them.
    if (part.only_ws_left() || !layer(part, i + 1 == ranges.size())) return false;
  }
  return true;
}

// Collects one entry per layer in each of eight parallel vectors, then writes them as list values.
// Each turn of the inner loop consumes one part and starts over, so the parts may come in any
// order; a turn that consumes nothing fails the value.
bool parse_background(TokenStream& s, LonghandValues& out) {
  std::vector<Value> images, xs, ys, sizes, repeats, attachments, origins, clips;
  std::optional<Value> color;
  bool ok = parse_layers(s, [&](TokenStream& l, bool last) {
    std::optional<Value> image, x, y, size, repeat, attachment, origin, clip, col;
    while (!l.only_ws_left()) {
      if (!image) {
        if ((image = parse_part(P::BackgroundImage, l))) continue;
      }
      if (!x) {
        // The position is saved because parse_position may move the stream before it gives up, and
        // the parsers below need to see the same tokens.
        std::uint32_t save = l.position();
        if (auto pos = parse_position(l)) {
          // Wrapped in a one-item list so that the helper first can unpack it just like the list
          // values that parse_part returns for the other longhands.
          x = Value(make_list({pos->x}));
          y = Value(make_list({pos->y}));
          // A size is read only here, directly after a position and a slash. A slash elsewhere in
          // the layer matches no parser and fails, and so does one with no size after it.
          if (l.peek_skip_ws().is_delim('/')) {
            l.next();
            if (!(size = parse_part(P::BackgroundSize, l))) return false;
          }
          continue;
        }
        l.set_position(save);
      }
      if (!repeat && (repeat = parse_part(P::BackgroundRepeat, l))) continue;
      if (!attachment && (attachment = parse_part(P::BackgroundAttachment, l))) continue;
      // The first box keyword sets origin and clip, a second one clip alone.
      if (!origin) {
        if ((origin = parse_part(P::BackgroundOrigin, l))) {
          clip = origin;
          if (auto c2 = parse_part(P::BackgroundClip, l)) clip = c2;
          continue;
        }
      }
      // If origin was set, clip was set with it, so clip is still empty here only when the word
      // was just refused as an origin. That leaves keywords which background-clip alone accepts.
      if (!clip && (clip = parse_part(P::BackgroundClip, l))) continue;
      // In a layer before the last, a color gets past this test and reaches the return below,
      // which rejects the whole value.
      if (last && !col) {
        if ((col = parse_part(P::BackgroundColor, l))) continue;
      }
      return false;
    }
    // Reduces a longhand value to the single item that stands for this layer, so the lists built
    // at the end aren't nested. A missing part uses the first item of the initial value; a value
    // with no items is used as it is.
    auto first = [](const std::optional<Value>& v, PropertyId id) {
      const Value& src = v ? *v : initial_value(id);
      const auto& items = list_items(src);
      return items.empty() ? src : items[0];
    };
    images.push_back(first(image, P::BackgroundImage));
    xs.push_back(first(x, P::BackgroundPositionX));
    ys.push_back(first(y, P::BackgroundPositionY));
    sizes.push_back(first(size, P::BackgroundSize));
    repeats.push_back(first(repeat, P::BackgroundRepeat));
    attachments.push_back(first(attachment, P::BackgroundAttachment));
    origins.push_back(first(origin, P::BackgroundOrigin));
    clips.push_back(first(clip, P::BackgroundClip));
    if (last) color = col;
    return true;
  });
  if (!ok) return false;
  // The color is written once for all layers, and written even when absent, so a background
  // without a color resets background-color to its initial value.
  put(out, P::BackgroundColor, color);
  out.emplace_back(P::BackgroundImage, Value(make_list(images)));
  out.emplace_back(P::BackgroundPositionX, Value(make_list(xs)));
  out.emplace_back(P::BackgroundPositionY, Value(make_list(ys)));
  out.emplace_back(P::BackgroundSize, Value(make_list(sizes)));
  out.emplace_back(P::BackgroundRepeat, Value(make_list(repeats)));
  out.emplace_back(P::BackgroundAttachment, Value(make_list(attachments)));
  out.emplace_back(P::BackgroundOrigin, Value(make_list(origins)));
  out.emplace_back(P::BackgroundClip, Value(make_list(clips)));
  return true;
}

// Splits each layer's position into its two axes. Item i of both lists comes from layer i, so the
// lists have equal length.
bool parse_background_position(TokenStream& s, LonghandValues& out) {
  std::vector<Value> xs, ys;
  bool ok = parse_layers(s, [&](TokenStream& l, bool) {
    auto p = parse_position(l);
    if (!p || !l.only_ws_left()) return false;
    xs.emplace_back(p->x);
    ys.emplace_back(p->y);
    return true;
  });
  if (!ok) return false;
  out.emplace_back(P::BackgroundPositionX, Value(make_list(xs)));
  out.emplace_back(P::BackgroundPositionY, Value(make_list(ys)));
  return true;
}

// Reads the optional parts, then size, an optional line height after a slash, and the family. For
// "700 12px/1.5 serif" the loop takes 700 as the weight and stops at 12px, which becomes the size;
// parse_part stops at the slash, and 1.5 becomes the line height.
bool parse_font(TokenStream& s, LonghandValues& out) {
  std::optional<Value> style, variant, weight, stretch;
  // font-style, the CSS 2 font-variant (normal or small-caps), font-weight and font-stretch in
  // any order before the size, each at most once; a "normal" stands for any one of them (CSS
  // Fonts 4, 2.8).
  for (int i = 0; i < 4; ++i) {
    const Token& t = s.peek_skip_ws();
    if (t.is_ident("normal")) {
      // Nothing is recorded for "normal", but it uses up one of the four turns. The property it
      // stands for gets its initial value from put below.
      s.next();
      continue;
    }
    if (t.is_ident("small-caps")) {
      if (variant) return false;
      s.next();
      variant = Value(Keyword::SmallCaps);
      continue;
    }
    if (!style && (style = parse_part(P::FontStyle, s))) continue;
    if (!weight && (weight = parse_part(P::FontWeight, s))) continue;
    if (!stretch) {
      const Token& k = s.peek_skip_ws();
      // Only a keyword may set the stretch here. In "80% serif" the percentage must be left for
      // the font size, although font-stretch takes percentages as a longhand.
      if (k.type == TokenType::Ident && (stretch = parse_part(P::FontStretch, s))) continue;
    }
    break;
  }
  // Size and family are the two required parts; a value without either fails.
  auto size = parse_part(P::FontSize, s);
  if (!size) return false;
  std::optional<Value> line_height;
  if (s.peek_skip_ws().is_delim('/')) {
    s.next();
    if (!(line_height = parse_part(P::LineHeight, s))) return false;
  }
  s.skip_ws();
  // The family list may contain commas, at which parse_part would stop, so the rest of the stream
  // goes to parse_longhand.
  auto family = parse_longhand(P::FontFamily, s);
  if (!family) return false;
  put(out, P::FontStyle, style);
  put(out, P::FontVariantCaps, variant);
  put(out, P::FontWeight, weight);
  put(out, P::FontStretch, stretch);
  out.emplace_back(P::FontSize, *size);
  put(out, P::LineHeight, line_height);
  out.emplace_back(P::FontFamily, *family);
  // The shorthand has no syntax for this longhand but still resets it.
  put(out, P::FontVariationSettings, std::nullopt);
  return true;
}

// Handles the keywords "none" and "auto" first, then numbers and a basis in either order. "2 30px"
// gives grow 2, shrink 1 and basis 30px.
bool parse_flex(TokenStream& s, LonghandValues& out) {
  const Token& t = s.peek_skip_ws();
  auto emit = [&](float g, float sh, Value basis) {
    out.emplace_back(P::FlexGrow, g);
    out.emplace_back(P::FlexShrink, sh);
    out.emplace_back(P::FlexBasis, std::move(basis));
  };
  if (t.is_ident("none")) {
    s.next();
    if (!s.only_ws_left()) return false;
    emit(0, 0, Keyword::Auto);
    return true;
  }
  // The comma expression consumes "auto" before testing that nothing follows. If more follows, as
  // in "auto 2", the word is a basis, and the set_position below goes back to it.
  if (t.is_ident("auto") && (s.next(), s.only_ws_left())) {
    emit(1, 1, Keyword::Auto);
    return true;
  }
  s.set_position(s.index_of(t));
  std::optional<float> grow, shrink;
  std::optional<Value> basis;
  for (int i = 0; i < 3 && !s.only_ws_left(); ++i) {
    if (!grow) {
      // The test is whether a number was read, not whether it is nonzero, so "0" counts as a grow
      // factor. The shrink factor is read at once because it must directly follow grow; the basis
      // can't stand between them.
      if ((grow = parse_number(s, false))) {
        shrink = parse_number(s, false);
        continue;
      }
    }
    if (!basis && (basis = parse_part(P::FlexBasis, s))) continue;
    return false;
  }
  // Rejects an empty value, which would otherwise be given the defaults for omitted parts.
  if (!grow && !basis) return false;
  if (!s.only_ws_left()) return false;
  // Omitted parts of flex: 1 1 0% (CSS Flexbox 1, 7.2). The basis is 0%, not 0px: against an
  // indefinite container size a percentage basis is treated as content-sized.
  emit(grow.value_or(1), shrink.value_or(1), basis ? *basis : Value(LengthPercentage::fraction(0)));
  return true;
}

// Reads one value for a and an optional one for b, set apart by a slash or by whitespace as slash
// says. A single value is copied to both, so b must accept whatever a does: "gap: 10px" sets both
// gaps.
bool parse_pair(TokenStream& s, PropertyId a, PropertyId b, LonghandValues& out, bool slash) {
  auto first = parse_part(a, s);
  if (!first) return false;
  std::optional<Value> second;
  if (slash) {
    if (s.peek_skip_ws().is_delim('/')) {
      s.next();
      if (!(second = parse_part(b, s))) return false;
    }
  } else if (!s.only_ws_left()) {
    if (!(second = parse_part(b, s))) return false;
  }
  if (!s.only_ws_left()) return false;
  out.emplace_back(a, *first);
  out.emplace_back(b, second ? *second : *first);
  return true;
}

// grid-row / grid-column: a missing end copies a named start, else is auto (CSS Grid 1, 8.4).
Value default_end(const Value& start) {
  // Only a bare name is copied. "main" as a start gives "main" as the end, while "main 2", "span
  // main" or a plain number gives auto. The initial value of grid-row-end also serves column ends.
  const auto* line = std::get_if<Ptr<GridLine>>(&start);
  if (line && *line && !(*line)->name.empty() && (*line)->integer == 0 && !(*line)->span) return start;
  return initial_value(P::GridRowEnd);
}

// Reads start and, after a slash, end. "2 / 4" sets both, and "2" alone leaves the end auto.
bool parse_grid_lines(TokenStream& s, PropertyId start, PropertyId end, LonghandValues& out) {
  auto a = parse_part(start, s);
  if (!a) return false;
  std::optional<Value> b;
  if (s.peek_skip_ws().is_delim('/')) {
    s.next();
    if (!(b = parse_part(end, s))) return false;
  }
  if (!s.only_ws_left()) return false;
  out.emplace_back(start, *a);
  out.emplace_back(end, b ? *b : default_end(*a));
  return true;
}

// Reads up to four lines separated by slashes, in the order row start, column start, row end,
// column end. All use the grammar of grid-row-start.
bool parse_grid_area(TokenStream& s, LonghandValues& out) {
  std::vector<Value> v;
  for (int i = 0; i < 4; ++i) {
    if (i) {
      if (!s.peek_skip_ws().is_delim('/')) break;
      s.next();
    }
    auto x = parse_part(P::GridRowStart, s);
    // Also fails a value that ends in a slash, since a line has to follow each one.
    if (!x) return false;
    v.push_back(*x);
  }
  if (!s.only_ws_left()) return false;
  // Fills from left to right, because the last step reads v[1], which this step may have just
  // made. "a" becomes a / a / a / a, while "a / 2" gets row end a and column end auto, as a number
  // isn't copied.
  if (v.size() < 2) v.push_back(default_end(v[0]));
  if (v.size() < 3) v.push_back(default_end(v[0]));
  if (v.size() < 4) v.push_back(default_end(v[1]));
  out.emplace_back(P::GridRowStart, v[0]);
  out.emplace_back(P::GridColumnStart, v[1]);
  out.emplace_back(P::GridRowEnd, v[2]);
  out.emplace_back(P::GridColumnEnd, v[3]);
  return true;
}

// Accepts "none" or rows and columns around a slash. Both forms also reset the template areas.
bool parse_grid_template(TokenStream& s, LonghandValues& out) {
  if (s.peek_skip_ws().is_ident("none")) {
    s.next();
    if (!s.only_ws_left()) return false;
    put(out, P::GridTemplateRows, std::nullopt);
    put(out, P::GridTemplateColumns, std::nullopt);
    put(out, P::GridTemplateAreas, std::nullopt);
    return true;
  }
  // <grid-template-rows> / <grid-template-columns>.
  std::uint32_t start = s.position();
  while (!s.at_end() && !s.peek().is_delim('/')) s.next();
  if (s.at_end()) return false;
  // The rows get a stream of their own that ends before the slash, and the columns take what
  // follows it. Both go to parse_longhand whole, so the limit on candidate ends in parse_part
  // doesn't apply to long track lists.
  TokenStream rows(s.tokens(), start, s.position());
  s.next();
  auto r = parse_longhand(P::GridTemplateRows, rows);
  auto c = parse_longhand(P::GridTemplateColumns, s);
  if (!r || !c) return false;
  out.emplace_back(P::GridTemplateRows, *r);
  out.emplace_back(P::GridTemplateColumns, *c);
  put(out, P::GridTemplateAreas, std::nullopt);
  return true;
}

// None means that the tokens fit neither a time nor a free easing slot and the caller may try its
// other parts, Taken that a part was consumed, and Invalid that the whole layer must fail.
enum class TimingPart { None, Taken, Invalid };

// The time and easing parts of a transition or animation layer: the first time is the duration
// (never negative), the second the delay; a third is invalid.
TimingPart take_timing_part(TokenStream& l, std::optional<float>& duration, std::optional<float>& delay,
                            std::optional<Value>& timing) {
  if (auto t = parse_time(l)) {
    if (!duration) {
      // Only the duration is checked for sign. "1s -200ms" is accepted with a delay of -200ms,
      // which starts the effect partway through.
      if (*t < 0) return TimingPart::Invalid;
      duration = t;
    } else if (!delay) {
      delay = t;
    } else {
      return TimingPart::Invalid;
    }
    return TimingPart::Taken;
  }
  // With an easing already set, a second one isn't tried and returns None, so the caller offers it
  // to its remaining slots.
  if (!timing) {
    if (auto f = parse_timing_function(l)) {
      timing = Value(std::make_shared<const TimingFunction>(*f));
      return TimingPart::Taken;
    }
  }
  return TimingPart::None;
}

// transition: [property || duration || timing || delay]#; the first time is the duration.
bool parse_transition(TokenStream& s, LonghandValues& out) {
  // Four parallel vectors with one entry per layer. "opacity 1s ease 200ms, color 2s" gives
  // durations 1s, 2s and delays 200ms, 0s, and the second easing is the initial one.
  std::vector<Value> props, durations, timings, delays;
  bool ok = parse_layers(s, [&](TokenStream& l, bool) {
    std::optional<Value> prop, timing;
    std::optional<float> duration, delay;
    while (!l.only_ws_left()) {
      // Times and easings go first, so a word such as "ease" is read as the easing before it can
      // be taken for a property name.
      TimingPart part = take_timing_part(l, duration, delay, timing);
      if (part == TimingPart::Invalid) return false;
      if (part == TimingPart::Taken) continue;
      if (!prop) {
        if (auto p = parse_part(P::TransitionProperty, l)) {
          // The longhand parses to a list, but a layer contains no comma, so its first item is the
          // one wanted.
          prop = list_items(*p)[0];
          continue;
        }
      }
      return false;
    }
    props.push_back(prop ? *prop : list_items(initial_value(P::TransitionProperty))[0]);
    durations.emplace_back(Time{duration.value_or(0)});
    timings.push_back(timing ? *timing : list_items(initial_value(P::TransitionTimingFunction))[0]);
    delays.emplace_back(Time{delay.value_or(0)});
    return true;
  });
  if (!ok) return false;
  out.emplace_back(P::TransitionProperty, Value(make_list(props)));
  out.emplace_back(P::TransitionDuration, Value(make_list(durations)));
  out.emplace_back(P::TransitionTimingFunction, Value(make_list(timings)));
  out.emplace_back(P::TransitionDelay, Value(make_list(delays)));
  return true;
}

// Works like parse_transition with more keyword slots per layer. Omitted parts are filled in at
// once, which keeps the eight vectors equal in length.
bool parse_animation(TokenStream& s, LonghandValues& out) {
  std::vector<Value> names, durations, timings, delays, counts, directions, fills, states;
  bool ok = parse_layers(s, [&](TokenStream& l, bool) {
    std::optional<Value> name, timing, count, direction, fill, state;
    std::optional<float> duration, delay;
    while (!l.only_ws_left()) {
      TimingPart part = take_timing_part(l, duration, delay, timing);
      if (part == TimingPart::Invalid) return false;
      if (part == TimingPart::Taken) continue;
      // Fills slot from the next part. It returns false without consuming anything if the slot is
      // already full or the part doesn't parse, so the calls below can be chained.
      auto take = [&](std::optional<Value>& slot, PropertyId id) {
        if (slot) return false;
        auto v = parse_part(id, l);
        if (!v) return false;
        slot = list_items(*v)[0];
        return true;
      };
      if (take(count, P::AnimationIterationCount)) continue;
      if (take(direction, P::AnimationDirection)) continue;
      if (take(fill, P::AnimationFillMode)) continue;
      if (take(state, P::AnimationPlayState)) continue;
      // The name comes last because almost any identifier can be one. In "2s reverse reverse" the
      // first word sets the direction; that slot is then full, and the second falls through to the
      // name.
      if (take(name, P::AnimationName)) continue;
      return false;
    }
    auto or_initial = [](const std::optional<Value>& v, PropertyId id) {
      return v ? *v : list_items(initial_value(id))[0];
    };
    names.push_back(or_initial(name, P::AnimationName));
    durations.emplace_back(Time{duration.value_or(0)});
    timings.push_back(or_initial(timing, P::AnimationTimingFunction));
    delays.emplace_back(Time{delay.value_or(0)});
    counts.push_back(or_initial(count, P::AnimationIterationCount));
    directions.push_back(or_initial(direction, P::AnimationDirection));
    fills.push_back(or_initial(fill, P::AnimationFillMode));
    states.push_back(or_initial(state, P::AnimationPlayState));
    return true;
  });
  if (!ok) return false;
  out.emplace_back(P::AnimationName, Value(make_list(names)));
  out.emplace_back(P::AnimationDuration, Value(make_list(durations)));
  out.emplace_back(P::AnimationTimingFunction, Value(make_list(timings)));
  out.emplace_back(P::AnimationDelay, Value(make_list(delays)));
  out.emplace_back(P::AnimationIterationCount, Value(make_list(counts)));
  out.emplace_back(P::AnimationDirection, Value(make_list(directions)));
  out.emplace_back(P::AnimationFillMode, Value(make_list(fills)));
  out.emplace_back(P::AnimationPlayState, Value(make_list(states)));
  return true;
}

bool parse_list_style(TokenStream& s, LonghandValues& out) {
  // "none" may stand for the image, the type or both.
  int nones = 0;
  std::optional<Value> position, image, type;
  while (!s.only_ws_left()) {
    if (s.peek_skip_ws().is_ident("none")) {
      s.next();
      // "none" is only counted here, since what it stands for depends on the parts that may still
      // follow. Testing it before the image and type parsers keeps either from claiming it.
      ++nones;
      continue;
    }
    if (!position && (position = parse_part(P::ListStylePosition, s))) continue;
    if (!image && (image = parse_part(P::ListStyleImage, s))) continue;
    if (!type && (type = parse_part(P::ListStyleType, s))) continue;
    return false;
  }
  // Two uses of "none" must cover both image and type, so neither may have been given explicitly
  // as well.
  if (nones > 2 || (nones == 2 && (image || type))) return false;
  if (nones == 1 && !image && !type) {
    image = Value(Keyword::None);
    type = Value(Keyword::None);
  } else if (nones >= 1) {
    // Gives each "none" to a slot still empty, the image first. "none square" sets the image to
    // none and keeps the type; "none none" fills the image, drops the count to 1 and then fills
    // the type.
    if (!image) {
      image = Value(Keyword::None);
      --nones;
    }
    if (nones >= 1 && !type) type = Value(Keyword::None);
  }
  put(out, P::ListStylePosition, position);
  put(out, P::ListStyleImage, image);
  put(out, P::ListStyleType, type);
  return true;
}

// Tries the single keywords first; other values are read as the two longhands in any order, so
// "preserve nowrap" works too.
bool parse_white_space(TokenStream& s, LonghandValues& out) {
  const Token& t = s.peek_skip_ws();
  // The single keywords of CSS Text 3 map to white-space-collapse and text-wrap-mode.
  struct Map {
    std::string_view name;
    Keyword collapse, wrap;
  };
  // Each row pairs a keyword with its whitespace handling and its wrapping. "pre-line", for
  // instance, keeps line breaks, collapses other spaces and still wraps.
  static constexpr Map kMaps[] = {
      {"normal", Keyword::Collapse, Keyword::Wrap},
      {"pre", Keyword::Preserve, Keyword::Nowrap},
      {"nowrap", Keyword::Collapse, Keyword::Nowrap},
      {"pre-wrap", Keyword::Preserve, Keyword::Wrap},
      {"pre-line", Keyword::PreserveBreaks, Keyword::Wrap},
      {"break-spaces", Keyword::BreakSpaces, Keyword::Wrap},
  };
  for (const auto& m : kMaps) {
    if (t.is_ident(m.name)) {
      s.next();
      if (!s.only_ws_left()) return false;
      out.emplace_back(P::WhiteSpaceCollapse, m.collapse);
      out.emplace_back(P::TextWrapMode, m.wrap);
      return true;
    }
  }
  return any_order_shorthand(s, {P::WhiteSpaceCollapse, P::TextWrapMode}, out);
}

// Only the wrap mode is stored. The style words are recognized and read without producing a
// longhand, so "balance nowrap" yields nowrap and "balance" alone the initial mode.
bool parse_text_wrap(TokenStream& s, LonghandValues& out) {
  std::optional<Value> mode;
  while (!s.only_ws_left()) {
    const Token& t = s.next_skip_ws();
    if (t.is_ident("wrap") || t.is_ident("nowrap")) {
      if (mode) return false;
      mode = Value(t.is_ident("wrap") ? Keyword::Wrap : Keyword::Nowrap);
    } else if (!(t.is_ident("auto") || t.is_ident("balance") || t.is_ident("pretty") || t.is_ident("stable"))) {
      return false;
    }
  }
  put(out, P::TextWrapMode, mode);
  return true;
}

}  // namespace

// Dispatches on the shorthand and appends its longhands to out. On failure out is cut back to its
// length at entry, so entries from earlier declarations survive; the position of s is not
// restored.
bool parse_shorthand(PropertyId id, TokenStream& s, LonghandValues& out) {
  std::size_t mark = out.size();
  bool ok = false;
  // The cases below index into this list, so its order counts: top, right, bottom, left for the
  // box shorthands, and width, style, color for a single border side.
  auto sides = longhands_of(id);
  switch (id) {
    case P::MarginShorthand:
    case P::PaddingShorthand:
    case P::InsetShorthand:
    case P::BorderWidthShorthand:
    case P::BorderStyleShorthand:
    case P::BorderColorShorthand: ok = four_sides(sides, s, out); break;
    case P::BorderTopShorthand:
    case P::BorderRightShorthand:
    case P::BorderBottomShorthand:
    case P::BorderLeftShorthand: ok = border_side(s, sides[0], sides[1], sides[2], out); break;
    case P::BorderShorthand: {
      // The value is parsed once, as if for the top border, into a temporary list whose three
      // entries are then copied to all four sides.
      LonghandValues one;
      ok = border_side(s, P::BorderTopWidth, P::BorderTopStyle, P::BorderTopColor, one);
      if (ok) {
        for (int part = 0; part < 3; ++part) {
          // The longhands of border are grouped by part, four sides each. Part 1 and side 2 give
          // index 6, the bottom style, which takes one[1].
          for (int side = 0; side < 4; ++side) out.emplace_back(sides[part * 4 + side], one[part].second);
        }
      }
      break;
    }
    case P::BorderRadiusShorthand: ok = parse_border_radius(s, out); break;
    case P::OutlineShorthand:
      ok = any_order_shorthand(s, {P::OutlineColor, P::OutlineStyle, P::OutlineWidth}, out);
      break;
    case P::BackgroundShorthand: ok = parse_background(s, out); break;
    case P::BackgroundPositionShorthand: ok = parse_background_position(s, out); break;
    case P::FontShorthand: ok = parse_font(s, out); break;
    case P::FontVariantShorthand: ok = any_order_shorthand(s, {P::FontVariantCaps}, out); break;
    case P::FlexShorthand: ok = parse_flex(s, out); break;
    case P::FlexFlowShorthand: ok = any_order_shorthand(s, {P::FlexDirection, P::FlexWrap}, out); break;
    // The row gap is named first, so "10px 20px" means 10px between rows and 20px between columns.
    case P::GapShorthand: ok = parse_pair(s, P::RowGap, P::ColumnGap, out, false); break;
    case P::GridRowShorthand: ok = parse_grid_lines(s, P::GridRowStart, P::GridRowEnd, out); break;
    case P::GridColumnShorthand: ok = parse_grid_lines(s, P::GridColumnStart, P::GridColumnEnd, out); break;
    case P::GridAreaShorthand: ok = parse_grid_area(s, out); break;
    case P::GridTemplateShorthand: ok = parse_grid_template(s, out); break;
    case P::OverflowShorthand: ok = parse_pair(s, P::OverflowX, P::OverflowY, out, false); break;
    case P::PlaceItemsShorthand: ok = parse_pair(s, P::AlignItems, P::JustifyItems, out, false); break;
    case P::PlaceContentShorthand: ok = parse_pair(s, P::AlignContent, P::JustifyContent, out, false); break;
    case P::PlaceSelfShorthand: ok = parse_pair(s, P::AlignSelf, P::JustifySelf, out, false); break;
    case P::TransitionShorthand: ok = parse_transition(s, out); break;
    case P::AnimationShorthand: ok = parse_animation(s, out); break;
    case P::ListStyleShorthand: ok = parse_list_style(s, out); break;
    case P::TextDecorationShorthand:
      ok = any_order_shorthand(s, {P::TextDecorationLine, P::TextDecorationStyle, P::TextDecorationColor}, out, true);
      break;
    case P::WhiteSpaceShorthand: ok = parse_white_space(s, out); break;
    case P::TextWrapShorthand: ok = parse_text_wrap(s, out); break;
    case P::ColumnsShorthand: ok = any_order_shorthand(s, {P::ColumnWidth, P::ColumnCount}, out); break;
    // An id that isn't listed leaves ok false and is reported as a failed parse.
    default: break;
  }
  if (!ok) out.resize(mark);
  return ok;
}

}  // namespace cressa
