#include "quarvell/guest_area.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kestrin_common/utf8.h"

namespace quarvell {

namespace {

// C0 controls (line feed and carriage return among them), DEL, C1 controls, and the line and
// paragraph separators: none of them draws on a single line.
bool breaks_the_line(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace

std::string status_line(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
  std::string line;
  std::vector<std::size_t> ends;  // the byte offset after each character of `line`
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = kestrin_common::decode_utf8_scalar(text.substr(at));
    at += decoded.length;
    kestrin_common::append_utf8(line, breaks_the_line(decoded.scalar) ? U' ' : decoded.scalar);
    ends.push_back(line.size());
  }
  // A message that ends in a line break would otherwise sit off centre.
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
    ends.pop_back();
  }
  if (measure(line) <= width) return line;

  // The first `count` characters without the spaces they end in, and the ellipsis. Its width grows
  // with `count`, so the longest that fits is found by halving.
  const auto cut = [&](std::size_t count) {
    std::string shown = line.substr(0, count == 0 ? 0 : ends[count - 1]);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown + "\u2026";
  };
  if (measure(cut(0)) > width) return {};
  std::size_t fits = 0;
  std::size_t too_wide = ends.size();
  while (too_wide - fits > 1) {
    const std::size_t middle = fits + (too_wide - fits) / 2;
    if (measure(cut(middle)) <= width) {
      fits = middle;
    } else {
      too_wide = middle;
    }
  }
  return cut(fits);
}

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
