/*
 * Evaluates, parses and writes easing functions. A TimingFunction is one flat record for three
 * kinds; bezier() and steps() fill in the fields of their own kind and leave the rest at their
 * defaults, so equal functions compare equal. To evaluate a curve, apply() uses solve_t() to find
 * the parameter t whose x is the input progress, then reads y at that t. The parser enforces the
 * ranges that apply() depends on, so a record filled in by hand must keep to them too.
 */
#include "cressa/values/timing.h"

#include <cmath>

#include "cressa/parser.h"
#include "cressa/value.h"
#include "cressa/values/numeric.h"

namespace cressa {
namespace {

TimingFunction bezier(float x1, float y1, float x2, float y2) {
  TimingFunction f;
  f.kind = TimingFunction::Kind::CubicBezier;
  f.x1 = x1;
  f.y1 = y1;
  f.x2 = x2;
  f.y2 = y2;
  return f;
}

TimingFunction steps(std::int32_t n, TimingFunction::StepPosition pos) {
  TimingFunction f;
  f.kind = TimingFunction::Kind::Steps;
  f.steps = n;
  f.position = pos;
  return f;
}

double bezier_coord(double t, double a, double b) {
  // One coordinate of the curve from (0,0) to (1,1) with control values a and b.
  double u = 1 - t;
  // The start point adds nothing and the end point adds t cubed. For t = 0.5 and a = b = 0.25 this
  // is 0.09375 + 0.09375 + 0.125 = 0.3125.
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier_coord in t, used as the divisor of the Newton step. It is 3a at t = 0
// and 3(1 - b) at t = 1, so it can be zero at the ends.
double bezier_slope(double t, double a, double b) {
  double u = 1 - t;
  return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

// Solves x(t) = x by Newton's method, falling back to bisection.
double solve_t(double x, double x1, double x2) {
  double t = x;
  for (int i = 0; i < 8; ++i) {
    double err = bezier_coord(t, x1, x2) - x;
    if (std::fabs(err) < 1e-7) return t;
    double d = bezier_slope(t, x1, x2);
    // Dividing by a slope this small would throw t far away, so bisection takes over.
    if (std::fabs(d) < 1e-6) break;
    t -= err / d;
  }
  // Bisection needs x(t) never to fall on [0, 1], which holds while x1 and x2 are in [0, 1]. It
  // first probes t = x, then halves the bracket until the error is below 1e-7 or 60 rounds have
  // passed.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    double v = bezier_coord(t, x1, x2);
    if (std::fabs(v - x) < 1e-7) break;
    if (v < x) lo = t;
    else hi = t;
    t = (lo + hi) / 2;
  }
  return t;
}

}  // namespace

double TimingFunction::apply(double p, bool before_flag) const {
  switch (kind) {
    case Kind::Linear: return p;
    case Kind::CubicBezier: {
      // Outside [0, 1] the curve continues along its end tangents (CSS Easing 1, 3.3).
      if (p < 0) {
        // The tangent runs from the start point through the first control point, or through the
        // second when the first has x = 0. For ease the slope is 0.1 / 0.25 = 0.4, so p = -0.5
        // gives -0.2.
        double slope = x1 > 0 ? y1 / x1 : (x2 > 0 ? y2 / x2 : 0);
        return slope * p;
      }
      if (p > 1) {
        // The same at the end point, measured back from (1, 1). The tests also keep both divisors
        // from being zero.
        double slope = x2 < 1 ? (y2 - 1) / (x2 - 1) : (x1 < 1 ? (y1 - 1) / (x1 - 1) : 0);
        return 1 + slope * (p - 1);
      }
      // The end points are returned exactly, free of the solver's rounding.
      if (p == 0 || p == 1) return p;
      return bezier_coord(solve_t(p, x1, x2), y1, y2);
    }
    case Kind::Steps: {
      // CSS Easing 1, 3.4: the step easing function.
      double current = std::floor(p * steps);
      if (position == StepPosition::JumpStart || position == StepPosition::Start || position == StepPosition::JumpBoth) {
        current += 1;
      }
      // Exactly on a step boundary, the before phase still shows the previous step: steps(4,
      // start) at p = 0 gives 1 - 1 = 0 instead of 1/4.
      if (before_flag && std::fmod(p * steps, 1.0) == 0) current -= 1;
      if (p >= 0 && current < 0) current = 0;
      // In double: steps(2147483647, jump-both) has one jump more than an int holds.
      double jumps = steps;
      if (position == StepPosition::JumpNone) jumps -= 1;
      if (position == StepPosition::JumpBoth) jumps += 1;
      // At p = 1 the count can pass the last step: steps(3, jump-none) has 2 jumps, so 3 is cut to
      // 2 and the output is 1.
      if (p <= 1 && current > jumps) current = jumps;
      return current / jumps;
    }
  }
  return p;
}

std::optional<TimingFunction> parse_timing_function(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  using P = TimingFunction::StepPosition;
  if (t.type == TokenType::Ident) {
    std::optional<TimingFunction> f;
    if (t.is_ident("linear")) {
      f = TimingFunction{};
      // A default record is the ease curve, so the kind has to be set explicitly.
      f->kind = TimingFunction::Kind::Linear;
    } else if (t.is_ident("ease")) f = bezier(0.25f, 0.1f, 0.25f, 1);
    else if (t.is_ident("ease-in")) f = bezier(0.42f, 0, 1, 1);
    else if (t.is_ident("ease-out")) f = bezier(0, 0, 0.58f, 1);
    else if (t.is_ident("ease-in-out")) f = bezier(0.42f, 0, 0.58f, 1);
    else if (t.is_ident("step-start")) f = steps(1, P::Start);
    else if (t.is_ident("step-end")) f = steps(1, P::End);
    if (f) s.next();
    return f;
  }
  if (t.is_function("cubic-bezier")) {
    TokenStream args = s.enter(t);
    float v[4];
    for (int i = 0; i < 4; ++i) {
      if (i && args.next_skip_ws().type != TokenType::Comma) return std::nullopt;
      auto n = parse_number(args);
      if (!n) return std::nullopt;
      v[i] = *n;
    }
    // The x coordinates must lie in [0, 1].
    if (!args.only_ws_left() || v[0] < 0 || v[0] > 1 || v[2] < 0 || v[2] > 1) return std::nullopt;
    // The outer stream moves on only once the arguments have passed, so a rejected function stays
    // unread.
    s.next();
    return bezier(v[0], v[1], v[2], v[3]);
  }
  if (t.is_function("steps")) {
    TokenStream args = s.enter(t);
    auto n = parse_integer(args);
    if (!n) return std::nullopt;
    P pos = P::JumpEnd;
    if (args.peek_skip_ws().type == TokenType::Comma) {
      args.next();
      const Token& k = args.next_skip_ws();
      if (k.is_ident("jump-start")) pos = P::JumpStart;
      else if (k.is_ident("start")) pos = P::Start;
      else if (k.is_ident("jump-end")) pos = P::JumpEnd;
      else if (k.is_ident("end")) pos = P::End;
      else if (k.is_ident("jump-none")) pos = P::JumpNone;
      else if (k.is_ident("jump-both")) pos = P::JumpBoth;
      else return std::nullopt;
    }
    // jump-none has one jump fewer than steps, so a single step would make apply() divide by zero.
    if (!args.only_ws_left() || *n < 1 || (pos == P::JumpNone && *n < 2)) return std::nullopt;
    s.next();
    return steps(*n, pos);
  }
  return std::nullopt;
}

void serialize(std::string& out, const TimingFunction& f) {
  switch (f.kind) {
    case TimingFunction::Kind::Linear: out += "linear"; return;
    case TimingFunction::Kind::Steps: {
      out += "steps(" + std::to_string(f.steps);
      switch (f.position) {
        case TimingFunction::StepPosition::JumpEnd:
        case TimingFunction::StepPosition::End: break;
        case TimingFunction::StepPosition::JumpStart: out += ", jump-start"; break;
        case TimingFunction::StepPosition::Start: out += ", start"; break;
        case TimingFunction::StepPosition::JumpNone: out += ", jump-none"; break;
        case TimingFunction::StepPosition::JumpBoth: out += ", jump-both"; break;
      }
      out += ')';
      return;
    }
    case TimingFunction::Kind::CubicBezier: break;
  }
  struct Named {
    const char* name;
    float x1, y1, x2, y2;
  };
  static constexpr Named named[] = {{"ease", 0.25f, 0.1f, 0.25f, 1},
                                    {"ease-in", 0.42f, 0, 1, 1},
                                    {"ease-out", 0, 0, 0.58f, 1},
                                    {"ease-in-out", 0.42f, 0, 0.58f, 1}};
  for (const Named& n : named) {
    // Exact comparison works because the ease keywords store these same literals. A cubic-bezier()
    // with the same four floats is therefore written by name as well.
    if (f.x1 == n.x1 && f.y1 == n.y1 && f.x2 == n.x2 && f.y2 == n.y2) {
      out += n.name;
      return;
    }
  }
  out += "cubic-bezier(";
  const float points[] = {f.x1, f.y1, f.x2, f.y2};
  for (std::size_t i = 0; i < 4; ++i) {
    if (i) out += ", ";
    serialize_number(out, points[i]);
  }
  out += ')';
}

}  // namespace cressa
