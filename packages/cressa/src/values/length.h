#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cressa {

class TokenStream;
struct ComputeContext;

enum class LengthUnit : std::uint8_t {
  Px, Em, Rem, Ex, Ch, Cap, Ic, Vw, Vh, Vmin, Vmax, Cm, Mm, Q, In, Pt, Pc,
};

// How a calculated value is clamped after it is resolved: properties that take no negative values
// clamp at 0; a few take only values of at least 1 or between 0 and 1 (CSS Values 4, 10.12).
enum class ClampMode : std::uint8_t { All, NonNegative, AtLeastOne, ZeroToOne };

[[nodiscard]] float apply_clamp(float v, ClampMode mode);

// One node of a math-function expression tree (calc(), min(), max(), clamp()).
struct CalcNode {
  enum class Op : std::uint8_t { Leaf, Sum, Product, Invert, Min, Max, Clamp };
  enum class Leaf : std::uint8_t { Number, Length, Percent, Angle, Time };
  Op op = Op::Leaf;
  Leaf leaf = Leaf::Number;
  LengthUnit unit = LengthUnit::Px;  // for Length leaves; computed trees hold only px
  float value = 0;                   // Percent leaves hold a fraction (50% is 0.5)
  std::vector<CalcNode> children;

  friend bool operator==(const CalcNode&, const CalcNode&) = default;
};

// Resolves a computed tree (lengths in px) with percentages taken against `basis`.
[[nodiscard]] float evaluate_calc(const CalcNode& node, float basis);

// A <length-percentage> (CSS Values 4). Specified values keep their unit; computed values hold
// px and a percentage fraction, or for min()/max()/clamp() over percentages the computed tree.
struct LengthPercentage {
  enum class Kind : std::uint8_t { Length, Percentage, Calc };
  Kind kind = Kind::Length;
  LengthUnit unit = LengthUnit::Px;
  ClampMode clamp = ClampMode::All;
  float length = 0;   // px when computed (Length and Calc); the number in `unit` when specified
  float percent = 0;  // fraction, for Percentage and Calc
  std::shared_ptr<const CalcNode> calc;  // a Calc that is not a plain sum of px and %

  [[nodiscard]] static LengthPercentage px(float v) {
    LengthPercentage lp;
    lp.length = v;
    return lp;
  }
  [[nodiscard]] static LengthPercentage fraction(float f) {
    LengthPercentage lp;
    lp.kind = Kind::Percentage;
    lp.percent = f;
    return lp;
  }
  [[nodiscard]] bool is_length() const { return kind == Kind::Length; }
  [[nodiscard]] bool is_percentage() const { return kind == Kind::Percentage; }
  [[nodiscard]] bool is_calc() const { return kind == Kind::Calc; }
  [[nodiscard]] bool has_percentage() const;
  [[nodiscard]] bool is_zero_length() const { return kind == Kind::Length && length == 0; }
  // The used value of a computed value against a percentage basis, clamped by its mode; a NaN
  // result is 0.
  [[nodiscard]] float resolve(float basis) const;

  friend bool operator==(const LengthPercentage& a, const LengthPercentage& b);
};

// Parsing flags of a length-percentage position.
struct LengthParse {
  bool percent = true;
  bool negative = true;
  ClampMode calc_clamp = ClampMode::All;
  bool unitless_zero = true;
};

// Parses a <length> or <length-percentage> (with math functions) at the stream's position.
[[nodiscard]] std::optional<LengthPercentage> parse_length_percentage(TokenStream& s, LengthParse how);
[[nodiscard]] std::optional<LengthUnit> length_unit_from_name(std::string_view unit);

// Parses a math function whose value is a plain number (calc(2 * 3)); used where <number> is allowed.
[[nodiscard]] std::optional<float> parse_calc_number(TokenStream& s);
// Parses a math function whose value is an angle in degrees or a time in seconds.
[[nodiscard]] std::optional<float> parse_calc_angle(TokenStream& s);
[[nodiscard]] std::optional<float> parse_calc_time(TokenStream& s);

// Length of `value` in `unit` as px in the given context.
[[nodiscard]] float length_to_px(float value, LengthUnit unit, const ComputeContext& cx);
[[nodiscard]] LengthPercentage compute_length_percentage(const LengthPercentage& specified,
                                                         const ComputeContext& cx);

// Interpolation of computed values (CSS Values 4: as calc(a * (1 - p) + b * p)).
[[nodiscard]] LengthPercentage interpolate(const LengthPercentage& a, const LengthPercentage& b, float p);

void serialize(std::string& out, const LengthPercentage& lp);

}  // namespace cressa
