/*
 * Reads CSS lengths, percentages and math functions from tokens, converts them to px and
 * fractions, and resolves, blends and prints them. Parsing is recursive descent: parse_sum() calls
 * parse_product(), which calls parse_value(), which returns to parse_sum() for parentheses and
 * function arguments; the result is a CalcNode tree with type bits. compute_length_percentage()
 * must come next, since resolve(), interpolate() and serialize() read lengths as px without
 * looking at the unit. It reduces a tree to a px part and a fraction where it can, and resolve()
 * later supplies the percentage basis. Numbers, angles and times are folded while parsing and keep
 * no tree.
 */
#include "cressa/values/length.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "cressa/atom.h"
#include "cressa/compute_context.h"
#include "cressa/parser.h"

namespace cressa {

// NaN comes back unchanged whatever the mode; resolve() turns it into 0 afterwards.
float apply_clamp(float v, ClampMode mode) {
  if (std::isnan(v)) return v;
  switch (mode) {
    case ClampMode::All: return v;
    case ClampMode::NonNegative: return std::max(v, 0.0f);
    case ClampMode::AtLeastOne: return std::max(v, 1.0f);
    case ClampMode::ZeroToOne: return std::clamp(v, 0.0f, 1.0f);
  }
  return v;
}

// Walks the tree recursively and ignores the unit of a Length leaf, so compute_tree() must have
// turned lengths into px first. Number, angle and time leaves give their stored value, which lets
// fold() use the same walk.
float evaluate_calc(const CalcNode& n, float basis) {
  switch (n.op) {
    case CalcNode::Op::Leaf:
      return n.leaf == CalcNode::Leaf::Percent ? n.value * basis : n.value;
    case CalcNode::Op::Sum: {
      float sum = 0;
      for (const auto& c : n.children) sum += evaluate_calc(c, basis);
      return sum;
    }
    case CalcNode::Op::Product: {
      float p = 1;
      for (const auto& c : n.children) p *= evaluate_calc(c, basis);
      return p;
    }
    case CalcNode::Op::Invert: return 1.0f / evaluate_calc(n.children[0], basis);
    case CalcNode::Op::Min: {
      // Reading the first child without a size check relies on the parser, which refuses a math
      // function with no argument.
      float v = evaluate_calc(n.children[0], basis);
      for (std::size_t i = 1; i < n.children.size(); ++i) v = std::min(v, evaluate_calc(n.children[i], basis));
      return v;
    }
    case CalcNode::Op::Max: {
      float v = evaluate_calc(n.children[0], basis);
      for (std::size_t i = 1; i < n.children.size(); ++i) v = std::max(v, evaluate_calc(n.children[i], basis));
      return v;
    }
    case CalcNode::Op::Clamp: {
      // clamp(MIN, VAL, MAX) is max(MIN, min(VAL, MAX)).
      float lo = evaluate_calc(n.children[0], basis);
      float v = evaluate_calc(n.children[1], basis);
      float hi = evaluate_calc(n.children[2], basis);
      // When MIN is above MAX, MIN wins: clamp(10px, 20px, 5px) gives min(20, 5) = 5, then max(10,
      // 5) = 10. std::clamp has undefined behaviour for such bounds.
      return std::max(lo, std::min(v, hi));
    }
  }
  return 0;
}

// A Calc that still has a tree counts without a walk through it, so true means that the result may
// depend on the basis. A reduced Calc is judged by its fraction.
bool LengthPercentage::has_percentage() const {
  return kind == Kind::Percentage || (kind == Kind::Calc && (calc || percent != 0));
}

// For a reduced Calc of -20px and 0.5 with a basis of 30, the sum is -20 + 15 = -5, which
// ClampMode::NonNegative raises to 0. The clamp has to wait until here because the sign is unknown
// before the basis is.
float LengthPercentage::resolve(float basis) const {
  float v = 0;
  switch (kind) {
    case Kind::Length: v = length; break;
    case Kind::Percentage: v = percent * basis; break;
    case Kind::Calc: v = calc ? evaluate_calc(*calc, basis) : length + percent * basis; break;
  }
  // Plain lengths and percentages skip the clamp: their range was checked on the literal while
  // parsing.
  v = apply_clamp(v, kind == Kind::Calc ? clamp : ClampMode::All);
  return std::isnan(v) ? 0.0f : v;
}

// Values are compared as stored, without unit conversion, so 1in and 96px differ until both are
// computed.
bool operator==(const LengthPercentage& a, const LengthPercentage& b) {
  if (a.kind != b.kind || a.unit != b.unit || a.clamp != b.clamp || a.length != b.length ||
      a.percent != b.percent) {
    return false;
  }
  // The same shared tree, or no tree on both sides, settles it without the deep comparison below.
  if (a.calc == b.calc) return true;
  if (!a.calc || !b.calc) return false;
  return *a.calc == *b.calc;
}

// Unit names match in either case, so "PX" and "px" are the same. An empty result also tells
// parse_value() to try the angle and time units next.
std::optional<LengthUnit> length_unit_from_name(std::string_view u) {
  static constexpr std::pair<std::string_view, LengthUnit> kUnits[] = {
      {"px", LengthUnit::Px},   {"em", LengthUnit::Em},     {"rem", LengthUnit::Rem},
      {"ex", LengthUnit::Ex},   {"ch", LengthUnit::Ch},     {"cap", LengthUnit::Cap},
      {"ic", LengthUnit::Ic},   {"vw", LengthUnit::Vw},     {"vh", LengthUnit::Vh},
      {"vmin", LengthUnit::Vmin}, {"vmax", LengthUnit::Vmax}, {"cm", LengthUnit::Cm},
      {"mm", LengthUnit::Mm},   {"q", LengthUnit::Q},       {"in", LengthUnit::In},
      {"pt", LengthUnit::Pt},   {"pc", LengthUnit::Pc},
  };
  for (const auto& [name, unit] : kUnits) {
    if (eq_ignore_ascii_case(u, name)) return unit;
  }
  return std::nullopt;
}

namespace {

// Types of a math expression (CSS Values 4, 10.9): which base types it may hold.
enum TypeBits : unsigned { kNumber = 1, kLength = 2, kPercent = 4, kAngle = 8, kTime = 16 };

// A parsed subtree together with its type. The type serves checks during parsing and is dropped
// once the node is stored, so it has to be tested before that.
struct Typed {
  CalcNode node;
  unsigned type = 0;  // kNumber, or one of the other kinds (length may carry kPercent too)
};

// Bounds the recursion through nested parentheses and functions, so that deeply nested input fails
// instead of exhausting the stack. Depth 32 is still accepted, 33 is not.
constexpr int kMaxDepth = 32;

// A full turn is 400grad, hence the factor 0.9: 100grad is 90 degrees. The conversion is done in
// double and narrowed once.
std::optional<float> angle_to_deg(double v, std::string_view unit) {
  if (eq_ignore_ascii_case(unit, "deg")) return static_cast<float>(v);
  if (eq_ignore_ascii_case(unit, "rad")) return static_cast<float>(v * 180.0 / M_PI);
  if (eq_ignore_ascii_case(unit, "grad")) return static_cast<float>(v * 0.9);
  if (eq_ignore_ascii_case(unit, "turn")) return static_cast<float>(v * 360.0);
  return std::nullopt;
}

std::optional<float> time_to_s(double v, std::string_view unit) {
  if (eq_ignore_ascii_case(unit, "s")) return static_cast<float>(v);
  if (eq_ignore_ascii_case(unit, "ms")) return static_cast<float>(v / 1000.0);
  return std::nullopt;
}

// Keeps a double within float range before the cast, since converting an out-of-range value is
// undefined. NaN needs its own test because std::clamp would hand it back.
float finite(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<float>(std::clamp(v, -3.4e38, 3.4e38));
}

std::optional<Typed> parse_sum(TokenStream& s, int depth);

// A leaf, a parenthesised sum, or a nested math function.
std::optional<Typed> parse_value(TokenStream& s, int depth) {
  // Failures in this function leave the stream where it stopped; the public parsers restore the
  // position for the whole value.
  if (depth > kMaxDepth) return std::nullopt;
  const Token& t = s.peek_skip_ws();
  Typed out;
  auto leaf = [&](CalcNode::Leaf kind, float v, unsigned type) {
    out.node.leaf = kind;
    out.node.value = v;
    out.type = type;
  };
  switch (t.type) {
    case TokenType::Number: s.next(); leaf(CalcNode::Leaf::Number, finite(t.number), kNumber); return out;
    case TokenType::Percentage:
      s.next();
      leaf(CalcNode::Leaf::Percent, finite(t.number / 100.0), kLength | kPercent);
      // A lone percentage carries kPercent without kLength, so later checks can tell it apart;
      // where types are compared it is treated as a length.
      out.type = kPercent;
      return out;
    case TokenType::Dimension: {
      s.next();
      if (auto u = length_unit_from_name(t.value)) {
        leaf(CalcNode::Leaf::Length, finite(t.number), kLength);
        out.node.unit = *u;
        return out;
      }
      if (auto a = angle_to_deg(t.number, t.value)) {
        leaf(CalcNode::Leaf::Angle, finite(*a), kAngle);
        return out;
      }
      if (auto tm = time_to_s(t.number, t.value)) {
        leaf(CalcNode::Leaf::Time, finite(*tm), kTime);
        return out;
      }
      return std::nullopt;
    }
    case TokenType::LeftParen: {
      // The contents are parsed in their own stream, so a sum can't run past the closing
      // parenthesis. Anything but whitespace left over makes the group invalid.
      TokenStream inner = s.enter(t);
      s.next();
      auto v = parse_sum(inner, depth + 1);
      if (!v || !inner.only_ws_left()) return std::nullopt;
      return v;
    }
    case TokenType::Ident: {
      // The constants of CSS Values 4, 10.7.1.
      float c;
      if (t.is_ident("pi")) c = static_cast<float>(M_PI);
      else if (t.is_ident("e")) c = static_cast<float>(M_E);
      else return std::nullopt;
      s.next();
      leaf(CalcNode::Leaf::Number, c, kNumber);
      return out;
    }
    case TokenType::Function: {
      bool is_calc = t.is_function("calc"), is_min = t.is_function("min"),
           is_max = t.is_function("max"), is_clamp = t.is_function("clamp");
      if (!is_calc && !is_min && !is_max && !is_clamp) return std::nullopt;
      TokenStream inner = s.enter(t);
      s.next();
      std::vector<Typed> args;
      // One sum is read per argument. A comma commits to another one, so "min(1px,)" fails in
      // parse_sum(), and calc() refuses commas because it takes a single expression.
      for (;;) {
        auto a = parse_sum(inner, depth + 1);
        if (!a) return std::nullopt;
        args.push_back(std::move(*a));
        const Token& n = inner.peek_skip_ws();
        if (n.type == TokenType::Comma && !is_calc) {
          inner.next();
          continue;
        }
        if (!inner.at_end()) return std::nullopt;
        break;
      }
      // calc() leaves no node of its own: its contents stand in its place, just like a
      // parenthesised sum.
      if (is_calc) return std::move(args[0]);
      if (is_clamp && args.size() != 3) return std::nullopt;
      unsigned type = 0;
      // Arguments must share one base type, with a percentage counted as a length. For min(10%,
      // 5px) the first argument gives kPercent, the second has base kLength, they match, and the
      // union is kLength | kPercent. min(1, 5px) fails because kNumber is not kLength.
      for (const auto& a : args) {
        unsigned base = a.type & ~kPercent;
        if (a.type == kPercent) base = kLength;
        unsigned cur = type & ~kPercent;
        if (type == kPercent) cur = kLength;
        if (type != 0 && base != cur) return std::nullopt;
        type |= a.type;
      }
      out.node.op = is_min ? CalcNode::Op::Min : is_max ? CalcNode::Op::Max : CalcNode::Op::Clamp;
      for (auto& a : args) out.node.children.push_back(std::move(a.node));
      out.type = type;
      return out;
    }
    default: return std::nullopt;
  }
}

// A percentage may be added to a length, so both kPercent (4) and kLength | kPercent (6) normalise
// to kLength (2). A plain number (1) matches neither, which makes 1 + 2px invalid.
bool sum_compatible(unsigned a, unsigned b) {
  auto norm = [](unsigned t) { return (t & kPercent) ? ((t & ~kPercent) | kLength) : t; };
  return norm(a) == norm(b);
}

// Builds nested two-child products from left to right: 12px / 2 * 3 becomes ((12px * 1/2) * 3),
// which is 18px. There is no separate division node; the divisor is wrapped in Invert.
std::optional<Typed> parse_product(TokenStream& s, int depth) {
  auto first = parse_value(s, depth);
  if (!first) return std::nullopt;
  Typed acc = std::move(*first);
  for (;;) {
    // The position is taken before whitespace is skipped and restored when no operator follows,
    // because parse_sum() needs to see the whitespace in front of "+" or "-".
    std::uint32_t save = s.position();
    const Token& op = s.peek_skip_ws();
    if (!op.is_delim('*') && !op.is_delim('/')) {
      s.set_position(save);
      return acc;
    }
    bool divide = op.is_delim('/');
    s.next();
    auto rhs = parse_value(s, depth);
    if (!rhs) return std::nullopt;
    if (divide) {
      if (rhs->type != kNumber) return std::nullopt;  // only division by a number is typed
      CalcNode inv;
      inv.op = CalcNode::Op::Invert;
      inv.children.push_back(std::move(rhs->node));
      rhs->node = std::move(inv);
    } else if (acc.type != kNumber && rhs->type != kNumber) {
      // Multiplying two dimensions, as in 2px * 3px, has no type here; at least one side must be a
      // number.
      return std::nullopt;
    }
    CalcNode prod;
    prod.op = CalcNode::Op::Product;
    // The result takes the type of the side that isn't a number, so a percentage keeps its
    // kPercent bit through 2 * 10%.
    unsigned type = acc.type == kNumber ? rhs->type : acc.type;
    prod.children.push_back(std::move(acc.node));
    prod.children.push_back(std::move(rhs->node));
    acc.node = std::move(prod);
    acc.type = type;
  }
}

// Collects the terms in one flat Sum node, so 1px + 2px + 3px has three children under a single
// parent. A lone term comes back without a Sum around it.
std::optional<Typed> parse_sum(TokenStream& s, int depth) {
  auto first = parse_product(s, depth);
  if (!first) return std::nullopt;
  Typed acc = std::move(*first);
  for (;;) {
    std::uint32_t save = s.position();
    // "+" and "-" must be surrounded by whitespace (CSS Values 4, 10.1).
    if (s.peek().type != TokenType::Whitespace) {
      s.set_position(save);
      return acc;
    }
    const Token& op = s.peek_skip_ws();
    if (!op.is_delim('+') && !op.is_delim('-')) {
      s.set_position(save);
      return acc;
    }
    bool minus = op.is_delim('-');
    s.next();
    // This catches "1px +(2px)", where whitespace stands before the operator but not after it.
    if (s.peek().type != TokenType::Whitespace) return std::nullopt;
    auto rhs = parse_product(s, depth);
    if (!rhs || !sum_compatible(acc.type, rhs->type)) return std::nullopt;
    // Subtraction is stored as adding a product with -1: 10px - 4px becomes Sum(10px, Product(-1,
    // 4px)), which gives 10 - 4 = 6. The node m1 is a Number leaf by default.
    if (minus) {
      CalcNode neg;
      neg.op = CalcNode::Op::Product;
      CalcNode m1;
      m1.value = -1;
      neg.children.push_back(std::move(m1));
      neg.children.push_back(std::move(rhs->node));
      rhs->node = std::move(neg);
    }
    if (acc.node.op != CalcNode::Op::Sum) {
      CalcNode sum;
      sum.op = CalcNode::Op::Sum;
      sum.children.push_back(std::move(acc.node));
      acc.node = std::move(sum);
    }
    acc.node.children.push_back(std::move(rhs->node));
    // The union remembers a percentage anywhere in the sum; parse_length_percentage() relies on
    // that bit to refuse percentages where they aren't allowed.
    acc.type |= rhs->type;
  }
}

bool is_math_function(const Token& t) {
  return t.is_function("calc") || t.is_function("min") || t.is_function("max") || t.is_function("clamp");
}

// Demands a math function first, because parse_value() alone would also accept bare numbers,
// constants and parentheses, which are valid only inside one.
std::optional<Typed> parse_math(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (!is_math_function(t)) return std::nullopt;
  return parse_value(s, 0);
}

// Folds constant number subtrees; used for number, angle and time results.
float fold(const CalcNode& n) { return evaluate_calc(n, 0); }

}  // namespace

namespace {

// A math function whose result has exactly the given type, folded to a number.
std::optional<float> parse_calc_of(TokenStream& s, unsigned type) {
  std::uint32_t save = s.position();
  auto v = parse_math(s);
  // A well-formed function of another type is given back too, so the caller can try a different
  // reading from the same position.
  if (!v || v->type != type) {
    s.set_position(save);
    return std::nullopt;
  }
  // A number, angle or time type excludes percentage leaves, so the basis of 0 used by fold() has
  // no effect.
  return fold(v->node);
}

}  // namespace

std::optional<float> parse_calc_number(TokenStream& s) { return parse_calc_of(s, kNumber); }
std::optional<float> parse_calc_angle(TokenStream& s) { return parse_calc_of(s, kAngle); }
std::optional<float> parse_calc_time(TokenStream& s) { return parse_calc_of(s, kTime); }

std::optional<LengthPercentage> parse_length_percentage(TokenStream& s, LengthParse how) {
  std::uint32_t save = s.position();
  const Token& t = s.peek_skip_ws();
  // Restores the position from before the leading whitespace, so that a refused value consumes
  // nothing.
  auto fail = [&]() -> std::optional<LengthPercentage> {
    s.set_position(save);
    return std::nullopt;
  };
  if (t.type == TokenType::Dimension) {
    auto u = length_unit_from_name(t.value);
    if (!u || (!how.negative && t.number < 0)) return fail();
    s.next();
    LengthPercentage lp;
    lp.unit = *u;
    lp.length = finite(t.number);
    return lp;
  }
  if (t.type == TokenType::Percentage) {
    if (!how.percent || (!how.negative && t.number < 0)) return fail();
    s.next();
    return LengthPercentage::fraction(finite(t.number / 100.0));
  }
  if (t.type == TokenType::Number) {
    // A unitless number is accepted here for 0 alone. calc(0) doesn't get this exception: its type
    // is kNumber, which fails the length test further down.
    if (t.number != 0 || !how.unitless_zero) return fail();
    s.next();
    return LengthPercentage::px(0);
  }
  auto v = parse_math(s);
  if (!v) return fail();
  // The same rule as in sums: a pure percentage counts as a length. The kPercent bit is then
  // tested separately, so calc(10px + 5%) fails where how.percent is false.
  unsigned base = v->type & ~kPercent;
  if (v->type == kPercent) base = kLength;
  if (base != kLength || (!how.percent && (v->type & kPercent))) return fail();
  LengthPercentage lp;
  lp.kind = LengthPercentage::Kind::Calc;
  // Where negative values aren't allowed, a literal -3px is refused, but calc(5px - 8px) parses
  // and is clamped to 0 later, since its sign may depend on the basis. In that case how.calc_clamp
  // is not consulted.
  lp.clamp = how.negative ? how.calc_clamp : ClampMode::NonNegative;
  lp.calc = std::make_shared<const CalcNode>(std::move(v->node));
  return lp;
}

// Absolute units are fixed ratios to the inch of 96px, so 12pt is 12 * 96 / 72 = 16px. Viewport
// units are hundredths: 10vmin in an 800 by 600 viewport is 60px.
float length_to_px(float v, LengthUnit unit, const ComputeContext& cx) {
  switch (unit) {
    case LengthUnit::Px: return v;
    case LengthUnit::Em: return v * cx.font_size;
    case LengthUnit::Rem: return v * cx.root_font_size;
    case LengthUnit::Ex: {
      // A font may lack this measure; half the font size then stands in, so 2ex at a 16px font
      // size is 16px.
      auto x = cx.font_metrics().x_height;
      return v * (x ? *x : 0.5f * cx.font_size);
    }
    case LengthUnit::Ch: {
      auto c = cx.font_metrics().zero_advance_measure;
      return v * (c ? *c : 0.5f * cx.font_size);
    }
    case LengthUnit::Cap: {
      const FontMetrics& m = cx.font_metrics();
      // Falls back in two steps: the ascent when it is positive, otherwise the font size.
      return v * (m.cap_height ? *m.cap_height : m.ascent > 0 ? m.ascent : cx.font_size);
    }
    case LengthUnit::Ic: {
      auto c = cx.font_metrics().ic_width;
      return v * (c ? *c : cx.font_size);
    }
    case LengthUnit::Vw: return v * cx.viewport_width / 100.0f;
    case LengthUnit::Vh: return v * cx.viewport_height / 100.0f;
    case LengthUnit::Vmin: return v * std::min(cx.viewport_width, cx.viewport_height) / 100.0f;
    case LengthUnit::Vmax: return v * std::max(cx.viewport_width, cx.viewport_height) / 100.0f;
    case LengthUnit::Cm: return v * 96.0f / 2.54f;
    case LengthUnit::Mm: return v * 96.0f / 25.4f;
    case LengthUnit::Q: return v * 96.0f / 101.6f;
    case LengthUnit::In: return v * 96.0f;
    case LengthUnit::Pt: return v * 96.0f / 72.0f;
    case LengthUnit::Pc: return v * 16.0f;
  }
  return v;
}

// The metrics are queried on first use and kept in the context, so a style without font-relative
// units of this kind costs no query. Set font_size and font_style before the first call: later
// changes to them don't refresh the stored result.
const FontMetrics& ComputeContext::font_metrics() const {
  if (!metrics) {
    if (metrics_provider && font_style) {
      metrics = metrics_provider->query_font_metrics(font_style->font_query(), font_size);
    } else {
      // Without a provider or a font style, default metrics are stored, and length_to_px() applies
      // its fallbacks where a measure is absent.
      metrics = FontMetrics{};
    }
  }
  return *metrics;
}

namespace {

// Converts Length leaves in place and leaves percentages as fractions. It must run before
// linear_parts(), which adds leaf values without regard to their unit.
void compute_tree(CalcNode& n, const ComputeContext& cx) {
  if (n.op == CalcNode::Op::Leaf) {
    if (n.leaf == CalcNode::Leaf::Length) {
      n.value = finite(length_to_px(n.value, n.unit, cx));
      n.unit = LengthUnit::Px;
    }
    return;
  }
  for (auto& c : n.children) compute_tree(c, cx);
}

// Reduces a computed tree that is linear in px and % to (px, fraction); false when it holds
// min(), max() or clamp() over percentages.
bool linear_parts(const CalcNode& n, float& px, float& pct, float scale) {
  // Results are added to px and pct, with the surrounding factors carried down in scale. For 2 *
  // (10px + 25%) the sum is visited with scale 2, which gives px = 20 and pct = 0.5. After a false
  // return both may be partly filled and must be discarded.
  switch (n.op) {
    case CalcNode::Op::Leaf:
      if (n.leaf == CalcNode::Leaf::Percent) pct += scale * n.value;
      else if (n.leaf == CalcNode::Leaf::Length) px += scale * n.value;
      else return false;
      return true;
    case CalcNode::Op::Sum:
      for (const auto& c : n.children) {
        if (!linear_parts(c, px, pct, scale)) return false;
      }
      return true;
    case CalcNode::Op::Product: {
      // One factor is the length; the others are numbers.
      float factor = 1;
      // Children are probed with scratch totals: one that reduces to px and % becomes the
      // dimension, while one that doesn't is multiplied in as a number. In 2 * min(10%, 5px) no
      // dimension is found, so the answer is false and the tree is kept.
      const CalcNode* dim = nullptr;
      for (const auto& c : n.children) {
        float dummy_px = 0, dummy_pct = 0;
        if (!linear_parts(c, dummy_px, dummy_pct, 1)) {
          factor *= evaluate_calc(c, 0);
        } else {
          if (dim) return false;
          dim = &c;
        }
      }
      return dim ? linear_parts(*dim, px, pct, scale * factor) : false;
    }
    default: {
      float tpx = 0, tpct = 0;
      (void)tpx;
      (void)tpct;
      // min/max/clamp: linear only when no percentage appears below.
      bool has_pct = false;
      // The whole subtree is searched because a percentage may lie deep inside, as in min(5px, 2 *
      // (1px + 10%)).
      std::vector<const CalcNode*> stack{&n};
      while (!stack.empty()) {
        const CalcNode* c = stack.back();
        stack.pop_back();
        if (c->op == CalcNode::Op::Leaf && c->leaf == CalcNode::Leaf::Percent) has_pct = true;
        for (const auto& k : c->children) stack.push_back(&k);
      }
      if (has_pct) return false;
      // With no percentage below, the basis can't matter and the node is worth a fixed amount:
      // min(10px, 4px) adds 4 times scale.
      px += scale * evaluate_calc(n, 0);
      return true;
    }
  }
}

}  // namespace

// Percentages pass through unchanged because their basis isn't known yet. A Calc must still have
// its tree, as the parser provides; one already reduced to px and a fraction has none and must not
// be passed in again.
LengthPercentage compute_length_percentage(const LengthPercentage& sp, const ComputeContext& cx) {
  LengthPercentage out = sp;
  switch (sp.kind) {
    case LengthPercentage::Kind::Length:
      out.length = finite(length_to_px(sp.length, sp.unit, cx));
      out.unit = LengthUnit::Px;
      return out;
    case LengthPercentage::Kind::Percentage: return out;
    case LengthPercentage::Kind::Calc: break;
  }
  // Works on a copy, since the specified tree is const and may be shared by other values that are
  // computed in a different context.
  CalcNode tree = *sp.calc;
  compute_tree(tree, cx);
  out.unit = LengthUnit::Px;
  float px = 0, pct = 0;
  if (linear_parts(tree, px, pct, 1)) {
    out.calc.reset();
    out.length = finite(px);
    out.percent = finite(pct);
    if (pct == 0) {
      // A calc() of lengths alone computes to a length (CSS Values 4, 10.10), clamped now.
      out.kind = LengthPercentage::Kind::Length;
      // For calc(5px - 8px) in a non-negative position, px is -3 and becomes 0 here. Resetting the
      // mode afterwards lets the result compare equal to the same plain length.
      out.length = apply_clamp(out.length, sp.clamp);
      out.clamp = ClampMode::All;
    }
  } else {
    out.calc = std::make_shared<const CalcNode>(std::move(tree));
    out.length = 0;
    out.percent = 0;
  }
  return out;
}

// Both values must be computed, as lengths are blended as px. When neither has a tree, the px and
// % parts are blended separately: from 10px to 50% at p = 0.5 gives 5px and 0.25. p isn't limited,
// so values outside 0 to 1 extrapolate.
LengthPercentage interpolate(const LengthPercentage& a, const LengthPercentage& b, float p) {
  auto parts = [](const LengthPercentage& v, float& px, float& pct) {
    if (v.kind == LengthPercentage::Kind::Length) px = v.length;
    else if (v.kind == LengthPercentage::Kind::Percentage) pct = v.percent;
    else if (!v.calc) {
      px = v.length;
      pct = v.percent;
    } else {
      return false;
    }
    return true;
  };
  float apx = 0, apct = 0, bpx = 0, bpct = 0;
  if (parts(a, apx, apct) && parts(b, bpx, bpct)) {
    LengthPercentage out;
    out.length = apx + (bpx - apx) * p;
    out.percent = apct + (bpct - apct) * p;
    out.clamp = a.kind == LengthPercentage::Kind::Calc ? a.clamp : b.clamp;
    bool a_len = a.kind == LengthPercentage::Kind::Length, b_len = b.kind == LengthPercentage::Kind::Length;
    bool a_pct = a.kind == LengthPercentage::Kind::Percentage, b_pct = b.kind == LengthPercentage::Kind::Percentage;
    // The kind follows the inputs and not the blended numbers, so a length with a percentage
    // yields a Calc even at p = 0.
    if (a_len && b_len) out.kind = LengthPercentage::Kind::Length;
    else if (a_pct && b_pct) out.kind = LengthPercentage::Kind::Percentage;
    else out.kind = LengthPercentage::Kind::Calc;
    return out;
  }
  // Mixed trees: a weighted sum of both trees.
  auto as_tree = [](const LengthPercentage& v) {
    if (v.calc) return *v.calc;
    CalcNode sum;
    sum.op = CalcNode::Op::Sum;
    CalcNode l;
    l.leaf = CalcNode::Leaf::Length;
    // The part that the kind doesn't use is written as 0, so the tree has the same value as the
    // original.
    l.value = v.kind == LengthPercentage::Kind::Percentage ? 0 : v.length;
    CalcNode q;
    q.leaf = CalcNode::Leaf::Percent;
    q.value = v.kind == LengthPercentage::Kind::Length ? 0 : v.percent;
    sum.children = {l, q};
    return sum;
  };
  auto weighted = [](CalcNode t, float w) {
    CalcNode prod;
    prod.op = CalcNode::Op::Product;
    CalcNode k;
    k.value = w;
    prod.children = {k, std::move(t)};
    return prod;
  };
  CalcNode sum;
  sum.op = CalcNode::Op::Sum;
  // min(), max() and clamp() can't be blended part by part before the basis is known, so both
  // operands are kept whole. With a = min(10%, 50px), b = 40px, p = 0.25 and a basis of 200, this
  // resolves to 0.75 * 20 + 0.25 * 40 = 25.
  sum.children = {weighted(as_tree(a), 1 - p), weighted(as_tree(b), p)};
  LengthPercentage out;
  out.kind = LengthPercentage::Kind::Calc;
  out.clamp = a.calc ? a.clamp : b.clamp;
  out.calc = std::make_shared<const CalcNode>(std::move(sum));
  return out;
}

namespace {

// std::to_chars writes the shortest text that reads back as the same float and ignores the locale,
// so the decimal separator stays a point. The buffer is larger than such text can get, hence no
// error check.
void append_float(std::string& out, float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void serialize_node(std::string& out, const CalcNode& n) {
  switch (n.op) {
    case CalcNode::Op::Leaf:
      if (n.leaf == CalcNode::Leaf::Percent) {
        append_float(out, n.value * 100);
        out += '%';
      } else {
        append_float(out, n.value);
        if (n.leaf == CalcNode::Leaf::Length) out += "px";
        if (n.leaf == CalcNode::Leaf::Angle) out += "deg";
        if (n.leaf == CalcNode::Leaf::Time) out += "s";
      }
      return;
    case CalcNode::Op::Invert:
      out += "(1 / ";
      serialize_node(out, n.children[0]);
      out += ')';
      return;
    default: break;
  }
  // Sums and products get their own parentheses, which preserves the grouping of the tree: 10px -
  // 4px comes out as (10px + (-1 * 4px)).
  const char* sep = " + ";
  if (n.op == CalcNode::Op::Product) sep = " * ";
  if (n.op == CalcNode::Op::Min) out += "min";
  if (n.op == CalcNode::Op::Max) out += "max";
  if (n.op == CalcNode::Op::Clamp) out += "clamp";
  if (n.op == CalcNode::Op::Min || n.op == CalcNode::Op::Max || n.op == CalcNode::Op::Clamp) sep = ", ";
  out += '(';
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    if (i) out += sep;
    serialize_node(out, n.children[i]);
  }
  out += ')';
}

}  // namespace

// Lengths are labelled px whatever their unit field says, so specified values have to be computed
// before they are printed.
void serialize(std::string& out, const LengthPercentage& lp) {
  switch (lp.kind) {
    case LengthPercentage::Kind::Length: append_float(out, lp.length); out += "px"; return;
    case LengthPercentage::Kind::Percentage: append_float(out, lp.percent * 100); out += '%'; return;
    case LengthPercentage::Kind::Calc:
      if (lp.calc) {
        out += "calc";
        serialize_node(out, *lp.calc);
      } else {
        // Both parts are written even when one is 0 or negative, as in calc(0px + 50%) or
        // calc(-20px + 50%).
        out += "calc(";
        append_float(out, lp.length);
        out += "px + ";
        append_float(out, lp.percent * 100);
        out += "%)";
      }
      return;
  }
}

}  // namespace cressa
