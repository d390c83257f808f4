/*
 * Parses, computes and writes transform functions, along with the separate translate, rotate and
 * scale values. The kFunctions table gives each function an argument pattern that drives both
 * directions: parse_transform_function() walks it with parse_arg(), which sorts the arguments into
 * lists of lengths, numbers and angles, and serialize() walks it again to put them back in order.
 * A changed pattern therefore changes reading and writing together. The lists hold only what was
 * written, so an omitted optional argument shows as a shorter list.
 */
#include "cressa/values/transform.h"

#include "cressa/parser.h"
#include "cressa/values/numeric.h"
#include "cressa/values/position.h"

namespace cressa {
namespace {

struct FunctionShape {
  // Must be lower case, because the lookup lowers the token's name before comparing.
  std::string_view name;
  TransformKind kind;
  char args;  // L length-percentage, l length, N number, A angle; lower-case letters are optional
  // One letter for each argument, in order. Besides the letters above, D is a length without
  // percentage and P is the argument of perspective().
  const char* pattern;
};

// Argument patterns of CSS Transforms 1 and 2. Upper case: required; lower case: optional.
constexpr FunctionShape kFunctions[] = {
    {"matrix", TransformKind::Matrix, 0, "NNNNNN"},
    {"matrix3d", TransformKind::Matrix3d, 0, "NNNNNNNNNNNNNNNN"},
    {"translate", TransformKind::Translate, 0, "Ll"},
    {"translatex", TransformKind::TranslateX, 0, "L"},
    {"translatey", TransformKind::TranslateY, 0, "L"},
    {"translatez", TransformKind::TranslateZ, 0, "D"},
    {"translate3d", TransformKind::Translate3d, 0, "LLD"},
    {"scale", TransformKind::Scale, 0, "Nn"},
    {"scalex", TransformKind::ScaleX, 0, "N"},
    {"scaley", TransformKind::ScaleY, 0, "N"},
    {"scalez", TransformKind::ScaleZ, 0, "N"},
    {"scale3d", TransformKind::Scale3d, 0, "NNN"},
    {"rotate", TransformKind::Rotate, 0, "A"},
    {"rotatex", TransformKind::RotateX, 0, "A"},
    {"rotatey", TransformKind::RotateY, 0, "A"},
    {"rotatez", TransformKind::RotateZ, 0, "A"},
    {"rotate3d", TransformKind::Rotate3d, 0, "NNNA"},
    {"skew", TransformKind::Skew, 0, "Aa"},
    {"skewx", TransformKind::SkewX, 0, "A"},
    {"skewy", TransformKind::SkewY, 0, "A"},
    {"perspective", TransformKind::Perspective, 0, "P"},
};

// Reads one argument and appends it to the list in f that holds its type. f.kind must be set
// before the call, since it decides whether a percentage may stand for a number.
bool parse_arg(TokenStream& s, char code, TransformFunction& f) {
  switch (code) {
    case 'L':
    case 'l':
      if (auto lp = parse_length_percentage(s, {})) {
        f.lengths.push_back(*lp);
        return true;
      }
      return false;
    case 'D':  // a length without percentage
      if (auto lp = parse_length_percentage(s, {.percent = false})) {
        f.lengths.push_back(*lp);
        return true;
      }
      return false;
    case 'P':  // perspective: a non-negative length or none
      // none succeeds without adding a length, so lengths stays empty.
      if (s.peek_skip_ws().is_ident("none")) {
        s.next();
        return true;
      }
      if (auto lp = parse_length_percentage(s, {.percent = false, .negative = false})) {
        f.lengths.push_back(*lp);
        return true;
      }
      return false;
    case 'N':
    case 'n':
      if (auto n = parse_number(s)) {
        f.numbers.push_back(*n);
        return true;
      }
      // Only the scale functions take a percentage in place of a number, and it is stored as a
      // factor: 50% becomes 0.5.
      if (f.kind == TransformKind::Scale || f.kind == TransformKind::ScaleX ||
          f.kind == TransformKind::ScaleY || f.kind == TransformKind::ScaleZ ||
          f.kind == TransformKind::Scale3d) {
        const Token& t = s.peek_skip_ws();
        if (t.type == TokenType::Percentage) {
          s.next();
          f.numbers.push_back(static_cast<float>(t.number / 100));
          return true;
        }
      }
      return false;
    case 'A':
    case 'a':
      if (auto a = parse_angle(s, true)) {
        f.angles.push_back(*a);
        return true;
      }
      return false;
  }
  return false;
}

}  // namespace

std::optional<TransformFunction> parse_transform_function(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type != TokenType::Function) return std::nullopt;
  // Function names match in any letter case: translateX is looked up as translatex.
  std::string lower = ascii_lower(t.value);
  for (const auto& shape : kFunctions) {
    if (shape.name != lower) continue;
    TransformFunction f;
    f.kind = shape.kind;
    // Arguments are read from their own stream, so s stays on the function token until everything
    // has passed.
    TokenStream args = s.enter(t);
    std::string_view pattern = shape.pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      char code = pattern[i];
      bool optional = code >= 'a' && code <= 'z';
      if (i > 0) {
        // Without a comma the list may end only where the next argument is optional:
        // translate(10px) stops here with one length, while scale3d(1, 2) fails. Once a comma has
        // been read an argument must follow, optional or not.
        if (args.peek_skip_ws().type != TokenType::Comma) {
          if (optional) break;
          return std::nullopt;
        }
        args.next();
      }
      if (!parse_arg(args, code, f)) return std::nullopt;
    }
    // Arguments beyond the pattern, as in scaleX(1, 2), reject the function.
    if (!args.only_ws_left()) return std::nullopt;
    s.next();
    return f;
  }
  return std::nullopt;
}

std::optional<Value> parse_transform_list(TokenStream& s) {
  if (s.peek_skip_ws().is_ident("none")) {
    s.next();
    // none gives an empty list, whereas a value with no functions at all is refused further down.
    return Value(make_list({}));
  }
  std::vector<Value> items;
  while (!s.only_ws_left()) {
    auto f = parse_transform_function(s);
    // One bad function invalidates the whole list; the functions read so far are dropped.
    if (!f) return std::nullopt;
    items.emplace_back(std::make_shared<const TransformFunction>(std::move(*f)));
  }
  if (items.empty()) return std::nullopt;
  return Value(make_list(std::move(items)));
}

std::optional<Value> parse_translate(TokenStream& s) {
  if (s.peek_skip_ws().is_ident("none")) {
    s.next();
    return Value(Keyword::None);
  }
  std::vector<Value> items;
  auto x = parse_length_percentage(s, {});
  if (!x) return std::nullopt;
  items.emplace_back(*x);
  // z is tried only once y has been read, so the list holds x, then x and y, then all three.
  // Missing entries are not filled in, and a percentage is not accepted for z.
  if (auto y = parse_length_percentage(s, {})) {
    items.emplace_back(*y);
    if (auto z = parse_length_percentage(s, {.percent = false})) items.emplace_back(*z);
  }
  return Value(make_list(std::move(items)));
}

std::optional<Value> parse_rotate(TokenStream& s) {
  if (s.peek_skip_ws().is_ident("none")) {
    s.next();
    return Value(Keyword::None);
  }
  Rotate r;
  bool have_angle = false, have_axis = false;
  // Two rounds let the angle and the axis come in either order: y 45deg and 45deg y give the same
  // Rotate.
  for (int i = 0; i < 2; ++i) {
    if (!have_angle) {
      if (auto a = parse_angle(s, true)) {
        r.angle = *a;
        have_angle = true;
        continue;
      }
    }
    if (!have_axis) {
      const Token& t = s.peek_skip_ws();
      if (t.is_ident("x") || t.is_ident("y") || t.is_ident("z")) {
        s.next();
        r.x = t.is_ident("x");
        r.y = t.is_ident("y");
        r.z = t.is_ident("z");
        // Turning about z is the plain two-dimensional rotation, so it counts as having no axis
        // and is written as the angle alone.
        r.has_axis = !t.is_ident("z");
        have_axis = true;
        continue;
      }
      // Each number is tried only if the one before it was read. One or two numbers do not make an
      // axis, so those already consumed are handed back by restoring this position.
      std::uint32_t save = s.position();
      auto x = parse_number(s), y = x ? parse_number(s) : std::nullopt, z = y ? parse_number(s) : std::nullopt;
      if (z) {
        r.x = *x;
        r.y = *y;
        r.z = *z;
        r.has_axis = !(*x == 0 && *y == 0);
        have_axis = true;
        continue;
      }
      s.set_position(save);
    }
    break;
  }
  // An axis without an angle is not a rotation.
  if (!have_angle) return std::nullopt;
  return Value(std::make_shared<const Rotate>(r));
}

std::optional<Value> parse_scale(TokenStream& s) {
  if (s.peek_skip_ws().is_ident("none")) {
    s.next();
    return Value(Keyword::None);
  }
  std::vector<Value> items;
  // Takes up to three factors and stops at the first token that is not one. The list keeps the
  // number of entries written, so 2 and 2 2 stay different.
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number_or_percentage(s);
    if (!n) break;
    items.emplace_back(*n);
  }
  if (items.empty()) return std::nullopt;
  return Value(make_list(std::move(items)));
}

std::optional<Value> parse_transform_origin(TokenStream& s) {
  // One or two position values (keywords in either order when both are keywords), then an
  // optional z length.
  std::uint32_t save = s.position();
  auto pos = parse_position(s);
  if (!pos) return std::nullopt;
  // Three- and four-value positions with offsets are not transform origins.
  std::vector<Value> items{pos->x, pos->y};
  if (auto z = parse_length_percentage(s, {.percent = false})) items.emplace_back(*z);
  else items.emplace_back(LengthPercentage::px(0));
  (void)save;
  return Value(make_list(std::move(items)));
}

// Resolves the lengths in a copy. Numbers and angles pass through unchanged because they do not
// depend on the context.
TransformFunction compute_transform_function(const TransformFunction& f, const ComputeContext& cx) {
  TransformFunction out = f;
  for (auto& l : out.lengths) l = compute_length_percentage(l, cx);
  return out;
}

void serialize(std::string& out, const TransformFunction& f) {
  // The functions' names as CSS writes them (the table holds them lower-cased for matching).
  static constexpr std::string_view kNames[] = {
      "matrix",  "matrix3d", "translate", "translateX", "translateY", "translateZ", "translate3d",
      "scale",   "scaleX",   "scaleY",    "scaleZ",     "scale3d",    "rotate",     "rotateX",
      "rotateY", "rotateZ",  "rotate3d",  "skew",       "skewX",      "skewY",      "perspective"};
  // The enum value is the index into kNames, so the names must stay in the order of TransformKind.
  // Changing one order alone would write wrong names.
  const auto kind = static_cast<std::size_t>(f.kind);
  out += kind < std::size(kNames) ? kNames[kind] : "matrix";
  out += '(';
  // Each list has its own cursor because a pattern can mix types: rotate3d, with NNNA, takes three
  // numbers and then the first angle.
  std::size_t lengths = 0, numbers = 0, angles = 0;
  bool first = true;
  auto comma = [&] {
    if (!first) out += ", ";
    first = false;
  };
  for (const FunctionShape& shape : kFunctions) {
    if (shape.kind != f.kind) continue;
    for (const char* code = shape.pattern; *code; ++code) {
      switch (*code) {
        case 'N':
        case 'n':
          // A list that has run out writes neither a comma nor a value, so scale(2) keeps its
          // single argument.
          if (numbers < f.numbers.size()) comma(), serialize_number(out, f.numbers[numbers++]);
          break;
        case 'A':
        case 'a':
          if (angles < f.angles.size()) comma(), serialize_number(out, f.angles[angles++]), out += "deg";
          break;
        // The remaining codes L, l, D and P all draw from lengths.
        default:
          if (lengths < f.lengths.size()) comma(), serialize(out, f.lengths[lengths++]);
          break;
      }
    }
    break;
  }
  out += ')';
}

void serialize(std::string& out, const Rotate& r) {
  // An axis of 1 1 0 with an angle of 45 is written as 1 1 0 45deg; without an axis only 45deg is
  // written.
  if (r.has_axis) {
    for (const float v : {r.x, r.y, r.z}) {
      serialize_number(out, v);
      out += ' ';
    }
  }
  serialize_number(out, r.angle);
  out += "deg";
}

}  // namespace cressa
