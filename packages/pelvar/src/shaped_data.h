#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pelvar/blob.h"
#include "pelvar/font_attributes.h"
#include "pelvar/font_metrics.h"
#include "pelvar/style.h"

// The shaped form of a text: what a layout keeps between line breaks and what the shape cache shares.
// Internal to the engine.
namespace pelvar {

struct ShapedGlyph {
  std::uint32_t id = 0;
  float x_offset = 0;
  float y_offset = 0;  // downwards positive
  float advance = 0;
};

// A run of text shaped with one font at one bidi level.
struct ShapedRun {
  FontData font;
  float font_size = 0;
  std::vector<NormalizedCoord> coords;
  Synthesis synthesis;
  std::uint32_t style = 0;
  std::uint8_t bidi_level = 0;
  FontMetrics metrics;
  float line_height = 0;
};

enum ClusterFlags : std::uint16_t {
  kWhitespace = 1 << 0,      // hangs at a line end and is not counted in line widths there
  kNewline = 1 << 1,         // a hard line break character (draws nothing)
  kSoftBreakAfter = 1 << 2,  // a line may break after this cluster
  kHardBreakAfter = 1 << 3,  // a line must break after this cluster
  kWordSeparator = 1 << 4,   // receives word spacing and justification space
  kEmergencyBreak = 1 << 5,  // overflow-wrap lets an overlong word break before this cluster
  kBreakAnywhere = 1 << 6,   // overflow-wrap: anywhere (also shrinks min-content)
  kMultiGrapheme = 1 << 7,   // several user-perceived characters in one glyph cluster
  kRtlParagraph = 1 << 8,    // the cluster's paragraph runs right to left
  kTab = 1 << 9,             // a tab: its advance is the tab interval, and it reaches the next tab stop
};

struct ShapedCluster {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t glyph_start = 0;
  std::uint32_t glyph_count = 0;
  std::uint32_t run = 0;
  float advance = 0;
  std::uint16_t flags = 0;
};

struct ShapedData {
  std::string text;
  std::vector<TextStyle> styles;  // already multiplied by the scale
  std::vector<ShapedRun> runs;
  std::vector<ShapedCluster> clusters;  // logical order
  std::vector<ShapedGlyph> glyphs;      // per cluster in visual order
  // The strut: metrics of the root style's first font, which every line contains (CSS 2, 10.8.1).
  FontMetrics strut_metrics;
  float strut_line_height = 0;
  // Per style: the metrics of its first font (what an inline element's content area is made of).
  std::vector<FontMetrics> style_metrics;
  bool rtl = false;  // direction of the first paragraph
  // Per inline box (in the order they were given): whether a line may break at its position.
  std::vector<std::uint8_t> box_breaks;
};

}  // namespace pelvar
