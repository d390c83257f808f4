#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pelvar/font_attributes.h"
#include "pelvar/units.h"

namespace pelvar {

// What a text run is painted with. The engine only carries it from the style to the glyph runs; the
// document stores the id of the node whose style colours the run.
struct Brush {
  std::uint64_t id = 0;
  friend constexpr auto operator<=>(Brush, Brush) = default;
};

// line-height: a multiple of the font's own line spacing (what CSS "normal" means), a multiple of the
// font size, or a length.
struct LineHeight {
  enum class Kind : std::uint8_t { MetricsRelative, FontSizeRelative, Absolute };
  Kind kind = Kind::MetricsRelative;
  float value = 1.0f;

  [[nodiscard]] static constexpr LineHeight metrics_relative(float f) { return {Kind::MetricsRelative, f}; }
  [[nodiscard]] static constexpr LineHeight font_size_relative(float f) { return {Kind::FontSizeRelative, f}; }
  [[nodiscard]] static constexpr LineHeight absolute(float px) { return {Kind::Absolute, px}; }
  friend constexpr bool operator==(LineHeight, LineHeight) = default;
};

enum class WordBreak : std::uint8_t { Normal, BreakAll, KeepAll };
enum class OverflowWrap : std::uint8_t { Normal, Anywhere, BreakWord };
enum class TextWrapMode : std::uint8_t { Wrap, NoWrap };
// white-space-collapse: runs of white space collapse to one space; everything is kept; or spaces and
// tabs collapse while segment breaks stay forced line breaks (preserve-breaks).
enum class WhiteSpaceCollapse : std::uint8_t { Collapse, Preserve, PreserveBreaks };

// The style of a run of text. Lengths are in the caller's pixels; a layout multiplies font sizes,
// spacing and absolute line heights by its scale.
struct TextStyle {
  std::vector<QueryFamily> font_stack{QueryFamily::generic(GenericFamily::SansSerif)};
  float font_size = 16;
  float font_width = 1.0f;
  FontStyle font_style;
  float font_weight = 400;
  std::vector<FontVariation> font_variations;
  std::vector<FontFeature> font_features;
  std::optional<std::string> locale;
  Brush brush;
  bool has_underline = false;
  std::optional<float> underline_offset;
  std::optional<float> underline_size;
  std::optional<Brush> underline_brush;
  bool has_strikethrough = false;
  std::optional<float> strikethrough_offset;
  std::optional<float> strikethrough_size;
  std::optional<Brush> strikethrough_brush;
  LineHeight line_height;
  float word_spacing = 0;
  float letter_spacing = 0;
  // vertical-align of an inline element: how far its text's baseline sits above the line's
  // baseline (below when negative), counted from the line's baseline for nested elements too.
  float baseline_shift = 0;
  WordBreak word_break = WordBreak::Normal;
  OverflowWrap overflow_wrap = OverflowWrap::Normal;
  TextWrapMode text_wrap_mode = TextWrapMode::Wrap;

  [[nodiscard]] FontAttributes font_attributes() const { return {font_weight, font_width, font_style}; }
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A range of text drawn in one style: an index into a list of styles.
struct StyleRun {
  ByteRange range;
  std::uint32_t style = 0;
};

}  // namespace pelvar
