#pragma once

#include <string_view>
#include <vector>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/text/text_engine.h"
#include "pelvar/font_attributes.h"

namespace brastel_dom::font_metrics {

// Answers the style engine's font-metrics questions from the document's font context, the fonts the
// text layout uses. Every query holds the font context's lock from start to end.
class BrastelFontMetricsProvider final : public cressa::FontMetricsProvider {
 public:
  explicit BrastelFontMetricsProvider(text::SharedFontContext font_ctx);

  [[nodiscard]] cressa::FontMetrics query_font_metrics(const cressa::FontQuery& font, float size_px) const override;
  // 13 px (780/60) for monospace, 16 px (960/60) for every other generic family.
  [[nodiscard]] float base_size_for_generic(cressa::GenericFontFamily generic) const override;

  [[nodiscard]] static std::string_view debug_name() { return "BrastelFontMetricsProvider"; }

 private:
  text::SharedFontContext font_ctx_;
};

// The computed weight, stretch and style as font matching attributes.
[[nodiscard]] pelvar::FontAttributes font_attributes(const cressa::FontQuery& font);
// font-variation-settings as (tag, value) pairs.
[[nodiscard]] std::vector<pelvar::FontVariation> font_variations(const cressa::FontQuery& font);

}  // namespace brastel_dom::font_metrics
