/*
 * Reads one shadow, resolves its lengths and blends two shadows. parse_shadow keeps the lengths as
 * written, so compute_shadow has to run before the px accessors of Shadow mean anything. Blending
 * goes field by field through the overloads for colours and lengths.
 */
#include "cressa/values/shadow.h"

#include "cressa/parser.h"

namespace cressa {

std::optional<Shadow> parse_shadow(TokenStream& s) {
  Shadow sh;
  bool have_color = false, have_lengths = false;
  // Three rounds are enough for inset, a colour and one run of lengths, in any order.
  for (int i = 0; i < 3; ++i) {
    const Token& t = s.peek_skip_ws();
    if (t.is_ident("inset") && !sh.inset) {
      s.next();
      sh.inset = true;
      continue;
    }
    if (!have_color) {
      if (auto c = parse_color(s)) {
        sh.color = *c;
        have_color = true;
        continue;
      }
    }
    if (!have_lengths) {
      LengthParse len{.percent = false};
      auto x = parse_length_percentage(s, len);
      if (x) {
        auto y = parse_length_percentage(s, len);
        if (!y) return std::nullopt;
        sh.x = *x;
        sh.y = *y;
        // A negative blur is not accepted, and spread is tried only after a blur: 1px 2px 3px sets
        // blur to 3px and leaves spread at its default.
        LengthParse blur{.percent = false, .negative = false};
        if (auto b = parse_length_percentage(s, blur)) {
          sh.blur = *b;
          if (auto sp = parse_length_percentage(s, len)) sh.spread = *sp;
        }
        have_lengths = true;
        continue;
      }
    }
    break;
  }
  if (!have_lengths) return std::nullopt;
  return sh;
}

Shadow compute_shadow(const Shadow& sp, const ComputeContext& cx) {
  Shadow out = sp;
  out.x = compute_length_percentage(sp.x, cx);
  out.y = compute_length_percentage(sp.y, cx);
  out.blur = compute_length_percentage(sp.blur, cx);
  out.spread = compute_length_percentage(sp.spread, cx);
  return out;
}

Shadow interpolate(const Shadow& a, const Shadow& b, float p) {
  Shadow out;
  out.color = interpolate(a.color, b.color, p);
  out.x = interpolate(a.x, b.x, p);
  out.y = interpolate(a.y, b.y, p);
  out.blur = interpolate(a.blur, b.blur, p);
  out.spread = interpolate(a.spread, b.spread, p);
  // A flag has no middle value, so it switches halfway; p = 0.5 already takes b's.
  out.inset = p < 0.5f ? a.inset : b.inset;
  return out;
}

}  // namespace cressa
