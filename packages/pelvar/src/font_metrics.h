#pragma once

#include <cmath>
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
  // The average advance of the font's characters (the OS/2 table's xAvgCharWidth, else the advance
  // of "0") and the width of its bounding box (the head table's xMax - xMin): what browsers size
  // text fields by.
  float average_char_width = 0;
  float max_char_width = 0;
};

// What line boxes are built from: the ascent, descent and line gap each rounded to whole pixels, as
// browsers build CSS line boxes, so that a line's height and baseline land on whole pixels.
struct LineFontMetrics {
  float ascent = 0;
  float descent = 0;
  float gap = 0;

  [[nodiscard]] static LineFontMetrics of(const FontMetrics& m) {
    return {std::round(m.ascent), std::round(m.descent), std::round(m.leading)};
  }
  // The height of the font's content area, and its line spacing (line-height: normal).
  [[nodiscard]] float content_height() const { return ascent + descent; }
  [[nodiscard]] float line_spacing() const { return ascent + descent + gap; }
};

// A variation axis coordinate normalised to [-1, 1] in 2.14 fixed point, in the font's axis order.
using NormalizedCoord = std::int16_t;

}  // namespace pelvar
