/*
 * Parses a CSS image, either a URL or a linear, radial or conic gradient, resolves its lengths and
 * writes gradients back as CSS. parse_image tries the prelude parser for the gradient's kind,
 * rewinds if that fails, then reads the colour stops. A false return covers both an absent and a
 * broken prelude; a broken one is caught by the stop parser, as it does not start with a colour.
 */
#include "cressa/values/image.h"

#include "cressa/compute_context.h"
#include "cressa/parser.h"
#include "cressa/values/numeric.h"

namespace cressa {

bool operator==(const GradientItem& a, const GradientItem& b) {
  return a.is_hint == b.is_hint && a.color == b.color && a.has_position == b.has_position &&
         a.position_is_angle == b.position_is_angle && a.position == b.position && a.angle == b.angle;
}

bool operator==(const Image& a, const Image& b) {
  if (a.kind != b.kind || a.url != b.url) return false;
  if (a.kind != Image::Kind::Gradient) return true;
  const Gradient &x = a.gradient, &y = b.gradient;
  return x.kind == y.kind && x.repeating == y.repeating && x.direction == y.direction &&
         x.angle == y.angle && x.side_x == y.side_x && x.side_y == y.side_y && x.shape == y.shape &&
         x.extent == y.extent && x.radius_x == y.radius_x && x.radius_y == y.radius_y &&
         x.position.x == y.position.x && x.position.y == y.position.y &&
         x.from_angle == y.from_angle && x.items == y.items;
}

namespace {

// Colour stops and hints (CSS Images 3, 3.5): a stop may carry two positions; a hint must stand
// between two stops.
bool parse_stops(TokenStream& s, bool conic, std::vector<GradientItem>& items) {
  // True at the start and after a hint, which is what stops a hint from coming first or following
  // another hint.
  bool need_stop = true;
  for (;;) {
    GradientItem item;
    // Returns false when no position is found, which is no error for a colour stop. Conic
    // gradients take an angle or a percentage, the others a length or a percentage.
    auto parse_pos = [&](GradientItem& it) {
      if (conic) {
        if (auto a = parse_angle(s, true)) {
          it.has_position = it.position_is_angle = true;
          it.angle = *a;
          return true;
        }
        const Token& t = s.peek_skip_ws();
        if (t.type == TokenType::Percentage) {
          s.next();
          it.has_position = true;
          // Percentages are kept as fractions: 25% becomes 0.25.
          it.position = LengthPercentage::fraction(static_cast<float>(t.number / 100));
          return true;
        }
        return false;
      }
      if (auto lp = parse_length_percentage(s, {})) {
        it.has_position = true;
        it.position = *lp;
        return true;
      }
      return false;
    };
    if (auto c = parse_color(s)) {
      item.color = *c;
      parse_pos(item);
      items.push_back(item);
      // A stop with two positions becomes two items of the same colour: red 10% 30% is stored as
      // red 10% and red 30%. If there was no first position, this second try finds none either.
      GradientItem second = item;
      if (parse_pos(second)) items.push_back(second);
      need_stop = false;
    } else if (!need_stop && parse_pos(item)) {
      item.is_hint = true;
      items.push_back(item);
      need_stop = true;
    } else {
      return false;
    }
    const Token& t = s.peek_skip_ws();
    if (t.type != TokenType::Comma) break;
    // The next round needs a colour or a hint, so a trailing comma fails.
    s.next();
  }
  // At least two stops, and the list must end with a stop.
  int stops = 0;
  for (const auto& i : items) stops += i.is_hint ? 0 : 1;
  return stops >= 2 && !items.back().is_hint;
}

// Accepts an angle, or "to" with one or two sides in either order. A false return can leave the
// stream part-way through; parse_image rewinds it.
bool parse_linear_prelude(TokenStream& s, Gradient& g) {
  if (auto a = parse_angle(s, true)) {
    g.direction = Gradient::Direction::Angle;
    g.angle = *a;
    return true;
  }
  if (!s.peek_skip_ws().is_ident("to")) return false;
  s.next();
  Keyword x = Keyword::None, y = Keyword::None;
  for (int i = 0; i < 2; ++i) {
    const Token& t = s.peek_skip_ws();
    if (t.is_ident("left") || t.is_ident("right")) {
      if (x != Keyword::None) return false;
      x = t.is_ident("left") ? Keyword::Left : Keyword::Right;
    } else if (t.is_ident("top") || t.is_ident("bottom")) {
      if (y != Keyword::None) return false;
      y = t.is_ident("top") ? Keyword::Top : Keyword::Bottom;
    } else {
      if (i == 0) return false;
      break;
    }
    s.next();
  }
  g.side_x = x;
  g.side_y = y;
  g.direction = (x != Keyword::None && y != Keyword::None) ? Gradient::Direction::Corner
                                                            : Gradient::Direction::Side;
  return true;
}

std::optional<Keyword> parse_extent(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  for (Keyword k : {Keyword::ClosestSide, Keyword::FarthestSide, Keyword::ClosestCorner, Keyword::FarthestCorner}) {
    if (t.is_ident(keyword_name(k))) {
      s.next();
      return k;
    }
  }
  return std::nullopt;
}

// An optional "at <position>" ending a radial or conic prelude; `any` tells whether the prelude
// had something before it. False when "at" is not followed by a position.
bool parse_at_position(TokenStream& s, Gradient& g, bool any) {
  if (!s.peek_skip_ws().is_ident("at")) return any;
  s.next();
  auto p = parse_position(s);
  if (!p) return false;
  g.position = *p;
  return true;
}

bool parse_radial_prelude(TokenStream& s, Gradient& g) {
  bool any = false;
  std::optional<Gradient::Shape> shape;
  std::optional<Keyword> extent;
  std::vector<LengthPercentage> radii;
  // Two rounds are enough for a shape and a size in either order. shape stays unset when omitted,
  // because the radius checks below treat that differently from a written shape.
  for (int round = 0; round < 2; ++round) {
    const Token& t = s.peek_skip_ws();
    if (!shape && t.is_ident("circle")) {
      s.next();
      shape = Gradient::Shape::Circle;
      any = true;
      continue;
    }
    if (!shape && t.is_ident("ellipse")) {
      s.next();
      shape = Gradient::Shape::Ellipse;
      any = true;
      continue;
    }
    if (!extent && radii.empty()) {
      if (auto e = parse_extent(s)) {
        extent = e;
        any = true;
        continue;
      }
      LengthParse how{.negative = false};
      if (auto r = parse_length_percentage(s, how)) {
        radii.push_back(*r);
        if (auto r2 = parse_length_percentage(s, how)) radii.push_back(*r2);
        any = true;
        continue;
      }
    }
    break;
  }
  if (!radii.empty()) {
    // One radius makes a circle, so 10px alone is accepted while ellipse 10px and a lone 50% are
    // refused. Two radii make an ellipse, so circle 10px 20px is refused.
    if (radii.size() == 1) {
      // A single radius is a circle and must be a length.
      if (shape == Gradient::Shape::Ellipse || radii[0].has_percentage()) return false;
      shape = Gradient::Shape::Circle;
    } else if (shape == Gradient::Shape::Circle) {
      return false;
    } else {
      shape = Gradient::Shape::Ellipse;
    }
    // None tells serialize that explicit radii are in use. A circle stores its one radius in both
    // fields.
    g.extent = Keyword::None;
    g.radius_x = radii[0];
    g.radius_y = radii.size() > 1 ? radii[1] : radii[0];
  } else if (extent) {
    g.extent = *extent;
  }
  // With no shape and no radii the result is an ellipse, so closest-side alone gives an ellipse.
  g.shape = shape.value_or(Gradient::Shape::Ellipse);
  return parse_at_position(s, g, any);
}

bool parse_conic_prelude(TokenStream& s, Gradient& g) {
  bool any = false;
  if (s.peek_skip_ws().is_ident("from")) {
    s.next();
    auto a = parse_angle(s, true);
    if (!a) return false;
    g.from_angle = *a;
    any = true;
  }
  return parse_at_position(s, g, any);
}

}  // namespace

// Arguments are read through an inner stream, and the outer one passes the function only after
// they are used up.
std::optional<Image> parse_image(TokenStream& s) {
  std::uint32_t save = s.position();
  const Token& t = s.peek_skip_ws();
  Image img;
  if (t.type == TokenType::Url) {
    s.next();
    img.kind = Image::Kind::Url;
    img.url = t.value;
    return img;
  }
  if (t.type != TokenType::Function) return std::nullopt;
  // A quoted address arrives as a function with a string argument, while the unquoted form is the
  // Url token handled above.
  if (t.is_function("url")) {
    TokenStream args = s.enter(t);
    const Token& str = args.next_skip_ws();
    if (str.type != TokenType::String || !args.only_ws_left()) return std::nullopt;
    s.next();
    img.kind = Image::Kind::Url;
    img.url = str.value;
    return img;
  }
  Gradient g;
  std::string_view name = t.value;
  std::string lower = ascii_lower(name);
  if (lower.starts_with("repeating-")) {
    g.repeating = true;
    // 10 is the length of "repeating-", so repeating-linear-gradient becomes linear-gradient and
    // shares the lookup below.
    lower = lower.substr(10);
  }
  if (lower == "linear-gradient") g.kind = Gradient::Kind::Linear;
  else if (lower == "radial-gradient") g.kind = Gradient::Kind::Radial;
  else if (lower == "conic-gradient") g.kind = Gradient::Kind::Conic;
  else return std::nullopt;
  TokenStream args = s.enter(t);
  std::uint32_t start = args.position();
  bool prelude = false;
  switch (g.kind) {
    case Gradient::Kind::Linear: prelude = parse_linear_prelude(args, g); break;
    case Gradient::Kind::Radial: prelude = parse_radial_prelude(args, g); break;
    case Gradient::Kind::Conic: prelude = parse_conic_prelude(args, g); break;
  }
  if (prelude) {
    // A prelude must end in a comma: linear-gradient(45deg red, blue) stops here.
    if (args.peek_skip_ws().type != TokenType::Comma) return std::nullopt;
    args.next();
  } else {
    // The attempt may have consumed tokens, so stop parsing begins again at the first argument.
    args.set_position(start);
  }
  if (!parse_stops(args, g.kind == Gradient::Kind::Conic, g.items) || !args.only_ws_left()) {
    s.set_position(save);
    return std::nullopt;
  }
  s.next();
  img.kind = Image::Kind::Gradient;
  img.gradient = std::move(g);
  return img;
}

// Works on a copy and resolves the radii, the centre and the stop positions that are not angles.
// Colours and angles stay as parsed.
Image compute_image(const Image& sp, const ComputeContext& cx) {
  if (sp.kind != Image::Kind::Gradient) return sp;
  Image out = sp;
  Gradient& g = out.gradient;
  g.radius_x = compute_length_percentage(g.radius_x, cx);
  g.radius_y = compute_length_percentage(g.radius_y, cx);
  g.position.x = compute_length_percentage(g.position.x, cx);
  g.position.y = compute_length_percentage(g.position.y, cx);
  for (auto& item : g.items) {
    if (item.has_position && !item.position_is_angle) {
      item.position = compute_length_percentage(item.position, cx);
    }
  }
  return out;
}

namespace {

// first is true when no prelude was written, which drops the leading comma. A hint is written as
// its position alone, and a stop given with two positions comes out as two stops: red 10%, red
// 30%.
void serialize_stops(std::string& out, const Gradient& g, bool first) {
  for (const GradientItem& item : g.items) {
    if (!first) out += ", ";
    first = false;
    if (!item.is_hint) serialize(out, item.color);
    if (!item.has_position) continue;
    if (!item.is_hint) out += ' ';
    if (item.position_is_angle) {
      serialize_number(out, item.angle);
      out += "deg";
    } else {
      serialize(out, item.position);
    }
  }
}

// The exact float comparison works because 50 / 100 is exactly 0.5. Only percentages match, so a
// centre given in pixels is still written out.
bool is_centre(const Position& p) {
  return p.x.is_percentage() && p.y.is_percentage() && p.x.percent == 0.5f && p.y.percent == 0.5f;
}

void serialize_at(std::string& out, const Position& p) {
  out += "at ";
  serialize(out, p.x);
  out += ' ';
  serialize(out, p.y);
}

}  // namespace

void serialize(std::string& out, const Gradient& g) {
  if (g.repeating) out += "repeating-";
  bool empty = true;
  // Puts a space between prelude parts and clears empty, which later tells serialize_stops that a
  // comma is needed.
  auto part = [&]() -> std::string& {
    if (!empty) out += ' ';
    empty = false;
    return out;
  };
  switch (g.kind) {
    case Gradient::Kind::Linear:
      out += "linear-gradient(";
      if (g.direction == Gradient::Direction::Angle) {
        serialize_number(part(), g.angle);
        out += "deg";
      } else if (!(g.side_x == Keyword::None && g.side_y == Keyword::Bottom)) {
        // Reached for each side or corner except "to bottom", the CSS default, which is left out.
        part() += "to";
        if (g.side_x != Keyword::None) part() += keyword_name(g.side_x);
        if (g.side_y != Keyword::None) part() += keyword_name(g.side_y);
      }
      break;
    case Gradient::Kind::Radial:
      out += "radial-gradient(";
      // The defaults ellipse and farthest-corner are not written, so a centred gradient with both
      // has no prelude at all.
      if (g.shape == Gradient::Shape::Circle) part() += "circle";
      if (g.extent == Keyword::None) {
        serialize(part(), g.radius_x);
        // An ellipse needs both radii, since a single one would be read back as a circle.
        if (g.shape == Gradient::Shape::Ellipse) serialize(part(), g.radius_y);
      } else if (g.extent != Keyword::FarthestCorner) {
        part() += keyword_name(g.extent);
      }
      if (!is_centre(g.position)) serialize_at(part(), g.position);
      break;
    case Gradient::Kind::Conic:
      out += "conic-gradient(";
      if (g.from_angle != 0) {
        part() += "from ";
        serialize_number(out, g.from_angle);
        out += "deg";
      }
      if (!is_centre(g.position)) serialize_at(part(), g.position);
      break;
  }
  serialize_stops(out, g, empty);
  out += ')';
}

}  // namespace cressa
