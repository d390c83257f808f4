/*
 * Translates a node's computed style into the text-layout engine's style record. style() fills the
 * record property by property through query_font_family, the font_metrics helpers, line_height and
 * spacing, and default_style serves where there is no computed style. Line height stays in one of
 * three forms in the record, absolute, relative to the font size or relative to the font's
 * metrics, and line_height_px turns it into a number later.
 */
#include "brastel_dom/cressa_to_pelvar/style.h"

#include <cmath>

#include "brastel_dom/cressa_to_pelvar/query_font_family.h"
#include "brastel_dom/font_metrics/font_metrics.h"
#include "brastel_dom/text/text_engine.h"
#include "cressa/values/length.h"

namespace brastel_dom::cressa_to_pelvar {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;

// letter-spacing and word-spacing: normal is 0, a percentage is of the font size; NaN is 0.
float spacing(const cressa::ComputedValues& style, PropertyId id) {
  const auto* length = style.length(id);
  if (length == nullptr) return 0.0f;
  // At a font size of 20, 10% gives 2. The finite test below also turns an infinite calc() result
  // into 0 instead of clamping it.
  const float v = length->resolve(style.font_size());
  return std::isfinite(v) ? v : 0.0f;
}

pelvar::LineHeight line_height(const cressa::ComputedValues& style) {
  const ::cressa::Value& value = style.get(PropertyId::LineHeight);
  // A bare number stays a factor, while a length or percentage is resolved here: at a font size of
  // 20, 1.5 is kept as 1.5 and 150% becomes an absolute 30.
  if (const float* number = std::get_if<float>(&value)) {
    // calc() can make the number NaN, which counts as 0 (CSS Values 4, 10.9).
    return pelvar::LineHeight::font_size_relative(std::isnan(*number) ? 0.0f : *number);
  }
  if (const auto* length = std::get_if<::cressa::LengthPercentage>(&value)) {
    return pelvar::LineHeight::absolute(length->resolve(style.font_size()));
  }
  // normal: the font's own line spacing (ascent, descent and line gap), as browsers lay lines out.
  return pelvar::LineHeight::metrics_relative(1.0f);
}

}  // namespace

pelvar::TextStyle style(brastel_traits::NodeId node, const cressa::ComputedValues& computed) {
  pelvar::TextStyle out;
  // Drops whatever stack a new record starts with, so that the computed families alone are
  // queried, in their order of preference.
  out.font_stack.clear();
  for (const auto& family : computed.font_families()) out.font_stack.push_back(query_font_family(family));
  // An empty family list still needs one entry, so it falls back to the family default_style uses.
  if (out.font_stack.empty()) out.font_stack.push_back(pelvar::QueryFamily::generic(pelvar::GenericFamily::SansSerif));
  out.font_size = computed.font_size();
  const pelvar::FontAttributes attributes = font_metrics::font_attributes(computed.font_query());
  out.font_width = attributes.width;
  out.font_style = attributes.style;
  out.font_weight = attributes.weight;
  out.font_variations = font_metrics::font_variations(computed.font_query());
  out.brush = text::TextBrush{node}.to_brush();
  out.line_height = line_height(computed);
  out.letter_spacing = spacing(computed, PropertyId::LetterSpacing);
  out.word_spacing = spacing(computed, PropertyId::WordSpacing);
  // In this switch and the next, keywords without a case of their own end up as Normal.
  switch (computed.keyword(PropertyId::WordBreak)) {
    case Keyword::BreakAll: out.word_break = pelvar::WordBreak::BreakAll; break;
    case Keyword::KeepAll: out.word_break = pelvar::WordBreak::KeepAll; break;
    default: out.word_break = pelvar::WordBreak::Normal; break;
  }
  switch (computed.keyword(PropertyId::OverflowWrap)) {
    case Keyword::Anywhere: out.overflow_wrap = pelvar::OverflowWrap::Anywhere; break;
    case Keyword::BreakWord: out.overflow_wrap = pelvar::OverflowWrap::BreakWord; break;
    default: out.overflow_wrap = pelvar::OverflowWrap::Normal; break;
  }
  out.text_wrap_mode = computed.keyword(PropertyId::TextWrapMode) == Keyword::Nowrap ? pelvar::TextWrapMode::NoWrap
                                                                                     : pelvar::TextWrapMode::Wrap;
  return out;
}

pelvar::TextStyle default_style(brastel_traits::NodeId node) {
  pelvar::TextStyle out;
  out.font_stack = {pelvar::QueryFamily::generic(pelvar::GenericFamily::SansSerif)};
  out.font_size = 16.0f;
  // Unlike line_height's fallback this does not depend on font metrics: line_height_px gives
  // exactly 16 for this style.
  out.line_height = pelvar::LineHeight::font_size_relative(1.0f);
  out.brush = text::TextBrush{node}.to_brush();
  return out;
}

float line_height_px(const pelvar::TextStyle& style) {
  switch (style.line_height.kind) {
    case pelvar::LineHeight::Kind::Absolute: return style.line_height.value;
    case pelvar::LineHeight::Kind::FontSizeRelative: return style.line_height.value * style.font_size;
    // At a font size of 16 and a factor of 1 this gives 19.2.
    case pelvar::LineHeight::Kind::MetricsRelative: return style.line_height.value * 1.2f * style.font_size;
  }
  // Reached just for a kind outside the cases above, which then counts as one font size.
  return style.font_size;
}

}  // namespace brastel_dom::cressa_to_pelvar
