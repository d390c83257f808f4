/*
 * Derives display scales and pixel positions, answering unusable input with a fallback value; no
 * state is kept between calls.
 */
#include "tarnel/dimensions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace tarnel::native {

float measured_dpi_scale(float backing_width, float bounds_width, float previous) {
  // The negated comparison also catches a NaN width, which a plain <= 0 test would let through.
  if (!(bounds_width > 0.0f)) return previous;
  const float scale = backing_width / bounds_width;
  return std::isfinite(scale) && scale > 0.0f ? scale : previous;
}

float scale_from_xft_dpi(const char* resources) {
  if (resources == nullptr) return 1.0f;
  constexpr std::string_view key = "Xft.dpi:";
  for (std::string_view rest(resources); !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with(key)) {
      // Copying the line ends the text at its newline. strtod skips white space, so an empty value
      // would otherwise take a number from the next line.
      const std::string value(line.substr(key.size()));
      char* parsed_end = nullptr;
      const double dpi = std::strtod(value.c_str(), &parsed_end);
      if (parsed_end != value.c_str() && std::isfinite(dpi) && dpi > 0.0) return static_cast<float>(dpi / 96.0);
      // The first matching line decides: "Xft.dpi: 144" gives 1.5, and an unusable value ends the
      // search.
      return 1.0f;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 1.0f;
}

int pixel_coordinate(double points, float scale) {
  const double pixels = points * static_cast<double>(scale);
  // Converting NaN to int is undefined, and clamp would not remove it.
  if (std::isnan(pixels)) return 0;
  constexpr double lowest = std::numeric_limits<std::int16_t>::min();
  constexpr double highest = std::numeric_limits<std::int16_t>::max();
  return static_cast<int>(std::clamp(std::trunc(pixels), lowest, highest));
}

}  // namespace tarnel::native
