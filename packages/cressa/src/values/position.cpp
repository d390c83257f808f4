/*
 * Turns position tokens into an x and a y LengthPercentage, where fraction 0 is the left or top
 * edge and 1 the right or bottom edge. parse_position first collects up to four keywords or
 * length-percentages, then decides what they mean from how many there are. Offsets measured from
 * the right or bottom go through from_far_side, so the result is expressed from the left and top
 * edges. parse_position_axis does the same job for a single axis.
 */
#include "cressa/values/position.h"

#include <memory>

#include "cressa/parser.h"

namespace cressa {
namespace {

enum class Side { Left, Right, Top, Bottom, Center };

// Consumes the token only on a match, so after nullopt a caller can try a length-percentage at the
// same place.
std::optional<Side> parse_side(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  std::optional<Side> out;
  if (t.is_ident("left")) out = Side::Left;
  else if (t.is_ident("right")) out = Side::Right;
  else if (t.is_ident("top")) out = Side::Top;
  else if (t.is_ident("bottom")) out = Side::Bottom;
  else if (t.is_ident("center")) out = Side::Center;
  if (out) s.next();
  return out;
}

LengthPercentage side_value(Side side) {
  switch (side) {
    case Side::Left:
    case Side::Top: return LengthPercentage::fraction(0);
    case Side::Right:
    case Side::Bottom: return LengthPercentage::fraction(1);
    case Side::Center: return LengthPercentage::fraction(0.5f);
  }
  return {};
}

bool horizontal(Side s) { return s == Side::Left || s == Side::Right; }
bool vertical(Side s) { return s == Side::Top || s == Side::Bottom; }

LengthPercentage offset_from(Side side, const LengthPercentage& off) {
  return (side == Side::Right || side == Side::Bottom) ? from_far_side(off) : off;
}

struct Item {
  std::optional<Side> side;
  std::optional<LengthPercentage> lp;
};

}  // namespace

// Percentages are held as fractions, so 20% simply becomes 1 - 0.2 = 0.8. Any other value becomes
// the tree Sum(100%, Product(-1, v)), because a length cannot be subtracted from a percentage
// until the box size is known.
LengthPercentage from_far_side(const LengthPercentage& v) {
  if (v.kind == LengthPercentage::Kind::Percentage) return LengthPercentage::fraction(1 - v.percent);
  CalcNode sum;
  sum.op = CalcNode::Op::Sum;
  CalcNode hundred;
  hundred.leaf = CalcNode::Leaf::Percent;
  hundred.value = 1;
  CalcNode neg;
  neg.op = CalcNode::Op::Product;
  CalcNode m1;
  m1.value = -1;
  CalcNode inner;
  if (v.kind == LengthPercentage::Kind::Length) {
    inner.leaf = CalcNode::Leaf::Length;
    inner.unit = v.unit;
    inner.value = v.length;
  } else if (v.calc) {
    // The shared tree is const, so it is copied. Multiplying the whole copy by -1 negates it
    // without touching its own terms.
    inner = *v.calc;
  } else {
    inner.op = CalcNode::Op::Sum;
    CalcNode l, p;
    l.leaf = CalcNode::Leaf::Length;
    l.value = v.length;
    p.leaf = CalcNode::Leaf::Percent;
    p.value = v.percent;
    inner.children = {l, p};
  }
  neg.children = {m1, std::move(inner)};
  sum.children = {hundred, std::move(neg)};
  LengthPercentage out;
  out.kind = LengthPercentage::Kind::Calc;
  out.calc = std::make_shared<const CalcNode>(std::move(sum));
  return out;
}

std::optional<Position> parse_position(TokenStream& s) {
  // fail() returns to this point, so a rejected position leaves the stream where it was.
  std::uint32_t save = s.position();
  std::vector<Item> items;
  while (items.size() < 4) {
    Item it;
    if (auto side = parse_side(s)) {
      it.side = side;
    } else if (auto lp = parse_length_percentage(s, {})) {
      it.lp = lp;
    } else {
      break;
    }
    items.push_back(it);
  }
  auto fail = [&]() -> std::optional<Position> {
    s.set_position(save);
    return std::nullopt;
  };
  Position p;
  if (items.empty()) return fail();
  // A lone value sets one axis and the other keeps its 50% default: top gives x 50% and y 0%.
  if (items.size() == 1) {
    const Item& a = items[0];
    if (a.lp) {
      p.x = *a.lp;
    } else if (vertical(*a.side)) {
      p.y = side_value(*a.side);
    } else {
      p.x = side_value(*a.side);
    }
    return p;
  }
  if (items.size() == 2) {
    const Item &a = items[0], &b = items[1];
    // Two keywords may come in either order; a length-percentage fixes the order x then y.
    if (a.side && b.side) {
      Side sa = *a.side, sb = *b.side;
      // Puts the x keyword first: top left becomes left top, and center left becomes left center.
      // If the same test still holds after the swap, both keywords name one axis, as in left
      // right, and the value fails.
      if (vertical(sa) || horizontal(sb)) std::swap(sa, sb);
      if (vertical(sa) || horizontal(sb)) return fail();
      p.x = side_value(sa);
      p.y = side_value(sb);
      return p;
    }
    // With a length-percentage in the pair the order is not swapped, so top 10px and 10px left
    // both fail.
    if (a.side && vertical(*a.side)) return fail();
    if (b.side && horizontal(*b.side)) return fail();
    p.x = a.lp ? *a.lp : side_value(*a.side);
    p.y = b.lp ? *b.lp : side_value(*b.side);
    return p;
  }
  // Three or four values: side keywords, each optionally followed by an offset.
  std::optional<LengthPercentage> x, y;
  for (std::size_t i = 0; i < items.size();) {
    // A length-percentage is met here only when the item before it is not a keyword that could
    // take it as an offset, as in 10px left 20px.
    if (!items[i].side) return fail();
    Side side = *items[i].side;
    std::optional<LengthPercentage> off;
    // The offset is consumed together with its side: right 10px top gives x = 100% - 10px, then
    // moves on two items to top.
    if (i + 1 < items.size() && items[i + 1].lp) off = items[i + 1].lp;
    if (off && side == Side::Center) return fail();
    LengthPercentage v = off ? offset_from(side, *off) : side_value(side);
    bool is_x = horizontal(side) || (side == Side::Center && !x && (y || !vertical(Side::Center)));
    if (side == Side::Center) is_x = !x;
    if (is_x) {
      // An axis may be set only once, so left 10px right fails.
      if (x) return fail();
      x = v;
    } else {
      if (y) return fail();
      y = v;
    }
    i += off ? 2 : 1;
  }
  p.x = x ? *x : LengthPercentage::fraction(0.5f);
  p.y = y ? *y : LengthPercentage::fraction(0.5f);
  return p;
}

std::optional<LengthPercentage> parse_position_axis(TokenStream& s, bool horiz) {
  std::uint32_t save = s.position();
  if (auto side = parse_side(s)) {
    // center fits both axes. Any other keyword must belong to the requested axis, or the stream is
    // put back.
    if (*side != Side::Center && horizontal(*side) != horiz) {
      s.set_position(save);
      return std::nullopt;
    }
    if (*side != Side::Center) {
      if (auto off = parse_length_percentage(s, {})) return offset_from(*side, *off);
    }
    return side_value(*side);
  }
  return parse_length_percentage(s, {});
}

}  // namespace cressa
