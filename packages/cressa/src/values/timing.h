#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cressa {

class TokenStream;

// An easing function of CSS Easing 1: linear, the cubic Bézier curves (with the ease family as
// named curves) and steps() with its jump positions.
struct TimingFunction {
  enum class Kind : std::uint8_t { Linear, CubicBezier, Steps };
  // `start` and `end` behave as jump-start and jump-end but serialise as written.
  enum class StepPosition : std::uint8_t { JumpStart, JumpEnd, JumpNone, JumpBoth, Start, End };
  Kind kind = Kind::CubicBezier;
  float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1;  // "ease"
  std::int32_t steps = 1;
  StepPosition position = StepPosition::JumpEnd;

  [[nodiscard]] static TimingFunction ease() { return {}; }
  // The output progress for an input progress; `before_flag` is the "before flag" of the steps
  // algorithm (true while an animation is in its before phase).
  [[nodiscard]] double apply(double p, bool before_flag = false) const;
  friend bool operator==(const TimingFunction&, const TimingFunction&) = default;
};

[[nodiscard]] std::optional<TimingFunction> parse_timing_function(TokenStream& s);

// CSS Easing: the named curves by name, cubic-bezier() otherwise; steps() leaves out jump-end and
// end, and step-start is steps(1, start).
void serialize(std::string& out, const TimingFunction& f);

}  // namespace cressa
