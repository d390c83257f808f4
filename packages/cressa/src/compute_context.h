#pragma once

#include <optional>

#include "cressa/computed_style.h"
#include "cressa/font_metrics.h"

namespace cressa {

// What computing a specified value needs to know: the font size in force for font-relative units,
// the root's font size, the viewport in CSS px and, on demand, font metrics for ex, ch, cap and ic.
struct ComputeContext {
  float font_size = 16;       // px: the element's computed font size (the parent's while font-size itself is computed)
  float root_font_size = 16;  // px
  float viewport_width = 0;
  float viewport_height = 0;
  const FontMetricsProvider* metrics_provider = nullptr;
  const ComputedStyle* font_style = nullptr;  // whose font the metric queries use
  mutable std::optional<FontMetrics> metrics;  // filled on first use

  [[nodiscard]] const FontMetrics& font_metrics() const;
};

}  // namespace cressa
