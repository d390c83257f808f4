#pragma once

// The geometry of the guest area below the product's band: where the guest's picture is drawn
// (letterboxed to its aspect), the viewport the guest renders at, the mapping of window positions
// into guest pixels, and the status line that fits the area.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pontrel/viewport.h"

namespace quarvell {

// Logical pixels.
struct GuestArea {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const GuestArea&, const GuestArea&) = default;
};

struct SurfaceSize {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  friend bool operator==(const SurfaceSize&, const SurfaceSize&) = default;
};

// The smallest DPI scale the shell divides by.
inline constexpr float minimum_dpi_scale = 0x1p-23f;

// The area below the band for a screen of the given logical size; with a guest surface size, the
// largest rectangle of the guest's aspect in it, centred.
[[nodiscard]] GuestArea guest_area(float screen_width, float screen_height, float content_top,
                                   std::optional<SurfaceSize> guest);

// The viewport for the guest from the window's physical size and DPI scale: the whole width and
// the height below the band.
[[nodiscard]] pontrel::Viewport guest_viewport(float physical_width, float physical_height, float dpi_scale,
                                               float content_top);

// A logical window position in guest pixels (not clamped to the area).
struct GuestPoint {
  float x = 0;
  float y = 0;
};
[[nodiscard]] GuestPoint map_to_guest(GuestArea area, SurfaceSize guest, float x, float y);

// A status text as the one line the area draws, at most `width` wide as `measure` gives widths:
// line breaks and other control characters become spaces, and a line that is wider is cut at a
// character and ends with an ellipsis (empty when not even the ellipsis fits).
[[nodiscard]] std::string status_line(std::string_view text, float width,
                                      const std::function<float(std::string_view)>& measure);

// x rounded to the nearest whole number, halves away from zero, as an unsigned 32-bit value
// (saturating; negative and not-a-number give 0).
[[nodiscard]] std::uint32_t round_pixels(double x);

}  // namespace quarvell
