#pragma once

#include <optional>

#include "cressa/values/length.h"

namespace cressa {

class TokenStream;

struct Position {
  LengthPercentage x = LengthPercentage::fraction(0.5f);
  LengthPercentage y = LengthPercentage::fraction(0.5f);
};

// <position> of CSS Values 4 (one to four values; "right 10px" becomes calc(100% - 10px)).
[[nodiscard]] std::optional<Position> parse_position(TokenStream& s);
// One axis of a position: a keyword of that axis or a length-percentage, with an optional
// offset after a side keyword (background-position-x and -y).
[[nodiscard]] std::optional<LengthPercentage> parse_position_axis(TokenStream& s, bool horizontal);
// 100% - v, the position of an offset from the far side.
[[nodiscard]] LengthPercentage from_far_side(const LengthPercentage& v);

}  // namespace cressa
