#pragma once

// Image resizing with the Lanczos filter of radius 3 (a windowed sinc), separable: rows first,
// then columns. When shrinking, the filter is stretched by the scale factor so that every source
// pixel contributes (no aliasing).

#include <cstdint>
#include <span>
#include <vector>

namespace kestrin_browser::entry {

// The Lanczos-3 kernel: sinc(x) sinc(x / 3) for |x| < 3, else 0.
[[nodiscard]] double lanczos3(double x);

// Resizes an RGBA8 image (rows top to bottom) to exactly width x height; channels are filtered
// independently and clamped to 0..255.
[[nodiscard]] std::vector<std::uint8_t> resize_rgba_lanczos3(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                             std::uint32_t height, std::uint32_t new_width,
                                                             std::uint32_t new_height);

}  // namespace kestrin_browser::entry
