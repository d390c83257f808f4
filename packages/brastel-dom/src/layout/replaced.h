#pragma once

// Replaced elements (img, canvas, svg): boxes whose content size comes from outside the box tree
// and whose proportions are kept while the size is fitted between the minimum and maximum sizes
// and the available space.

#include <optional>

#include "tavrin/geometry.h"
#include "tavrin/layout.h"
#include "tavrin/style.h"
#include "tavrin/tree.h"

namespace brastel_dom::layout::replaced {

struct ReplacedContext {
  // The `width` and `height` attributes, when they parse.
  tavrin::Size<std::optional<float>> attr_size;
  // The intrinsic size: the raster image's pixels, the SVG tree's size, or 0 x 0 without data.
  tavrin::Size<float> inherent_size;
  // A box with neither a natural size nor a ratio (an svg without a viewBox): each axis its style
  // does not size takes this default object size, on its own.
  std::optional<tavrin::Size<float>> default_size;
};

// The border-box size of a replaced element.
[[nodiscard]] tavrin::Size<float> replaced_measure_function(const tavrin::OptSize& known_dimensions,
                                                            const tavrin::OptSize& parent_size,
                                                            const tavrin::Size<tavrin::AvailableSpace>& available_space,
                                                            const ReplacedContext& context, const tavrin::Style& style,
                                                            bool debug, const tavrin::CalcResolver& calc);

}  // namespace brastel_dom::layout::replaced
