#pragma once

namespace tarnel::native {

// Physical pixels per point, from the drawable's width in pixels and the view's width in points.
// A zero-sized (or not yet measured) view keeps the previous scale instead of dividing by zero.
[[nodiscard]] float measured_dpi_scale(float backing_width, float bounds_width, float previous);

// The backing scale factor from the X resource "Xft.dpi" (96 dots per inch is a scale of 1);
// 1 when the resources hold no usable value.
[[nodiscard]] float scale_from_xft_dpi(const char* resources);

// A position in points as whole pixels at a scale, for the input method's candidate window:
// truncated toward zero and saturated to the 16-bit range of X coordinates; NaN gives 0. The text
// input area comes from any caller (guests among them) with any float.
[[nodiscard]] int pixel_coordinate(double points, float scale);

}  // namespace tarnel::native
