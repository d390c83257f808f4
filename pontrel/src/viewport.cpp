/*
 * Builds viewports whose fields are in range by replacing unusable values instead of reporting
 * them.
 */
#include "pontrel/viewport.h"

#include <algorithm>
#include <cmath>

namespace pontrel {

namespace {

constexpr std::uint32_t max_extent = 2147483647;

std::uint32_t clamp_extent(std::uint32_t value) { return std::clamp<std::uint32_t>(value, 1, max_extent); }

}  // namespace

Viewport Viewport::make(std::uint32_t width, std::uint32_t height, float dpi_scale) {
  // isfinite rules out NaN and both infinities, the comparison zero and negative scales.
  const bool usable_scale = std::isfinite(dpi_scale) && dpi_scale > 0.0f;
  return Viewport{clamp_extent(width), clamp_extent(height), usable_scale ? dpi_scale : 1.0f};
}

}  // namespace pontrel
