#pragma once

#include <cstdint>
#include <optional>

namespace pelvar {

// A font's vertical metrics scaled to a font size, in the unit of the size (device pixels inside the
// engine, CSS pixels when the style engine asks). Offsets are measured upwards from the baseline, as
// the font tables store them: an underline below the baseline has a negative offset.
struct FontMetrics {
  float units_per_em = 0;
  float ascent = 0;
  float descent = 0;  // distance below the baseline, positive
  float leading = 0;  // the font's line gap
  std::optional<float> x_height;
  std::optional<float> cap_height;
  float underline_offset = 0;
  float underline_size = 0;
  float strikethrough_offset = 0;
  float strikethrough_size = 0;
};

// A variation axis coordinate normalised to [-1, 1] in 2.14 fixed point, in the font's axis order.
using NormalizedCoord = std::int16_t;

}  // namespace pelvar
