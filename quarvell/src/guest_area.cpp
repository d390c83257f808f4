#include "quarvell/guest_area.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarvell {

std::uint32_t round_pixels(double x) {
  if (std::isnan(x) || x <= 0) return 0;
  const double rounded = std::round(x);
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

GuestArea guest_area(float screen_width, float screen_height, float content_top, std::optional<SurfaceSize> guest) {
  const float available = std::max(screen_height - content_top, 1.0f);
  if (!guest) return {0, content_top, screen_width, available};
  const float gw = static_cast<float>(std::max<std::uint32_t>(guest->width, 1));
  const float gh = static_cast<float>(std::max<std::uint32_t>(guest->height, 1));
  const float aspect = gw / gh;
  if (aspect > std::max(screen_width, 1.0f) / available) {
    const float height = screen_width / aspect;
    return {0, content_top + (available - height) / 2, screen_width, height};
  }
  const float width = available * aspect;
  return {(screen_width - width) / 2, content_top, width, available};
}

pontrel::Viewport guest_viewport(float physical_width, float physical_height, float dpi_scale, float content_top) {
  const float dpi = std::max(dpi_scale, minimum_dpi_scale);
  const std::uint32_t width = std::max<std::uint32_t>(round_pixels(physical_width), 1);
  const std::uint32_t height =
      std::max<std::uint32_t>(round_pixels(static_cast<double>(physical_height) - static_cast<double>(content_top) * dpi), 1);
  return pontrel::Viewport::make(width, height, dpi);
}

GuestPoint map_to_guest(GuestArea area, SurfaceSize guest, float x, float y) {
  const float width = std::max(area.width, 1.0f);
  const float height = std::max(area.height, 1.0f);
  return {(x - area.x) / width * static_cast<float>(guest.width), (y - area.y) / height * static_cast<float>(guest.height)};
}

}  // namespace quarvell
