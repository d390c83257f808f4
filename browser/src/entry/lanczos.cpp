/*
 * Resizes an RGBA image in two one-dimensional passes. For one axis, taps_for works out which
 * source pixels feed each destination pixel, with weights from lanczos3; the resize calls it once
 * for the widths and once for the heights. The first pass leaves an image of the new width and old
 * height, which the second reads to write the final bytes.
 */
#include "kestrin_browser/entry/lanczos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrin_browser::entry {
namespace {

constexpr double radius = 3.0;

// For every destination index along one axis: the first source index and the normalised weights.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<double> weights;  // `span` per destination index
  std::uint32_t span = 0;
};

Taps taps_for(std::uint32_t source, std::uint32_t destination) {
  const double scale = static_cast<double>(source) / destination;
  const double stretch = std::max(scale, 1.0);
  const double support = radius * stretch;
  Taps taps;
  // Rounding the window outwards at both ends can add an index beyond the rounded-up width; the 2
  // spare places hold it. From 64 to 16 pixels, stretch is 4, support 12 and span 26.
  taps.span = static_cast<std::uint32_t>(std::ceil(support * 2)) + 2;
  taps.first.resize(destination);
  taps.count.resize(destination);
  taps.weights.assign(static_cast<std::size_t>(destination) * taps.span, 0.0);
  for (std::uint32_t d = 0; d < destination; ++d) {
    // Pixel centres lie at half indices. From 64 to 16, d = 0 has its centre at 2, so the window
    // -10..13 is cut at the edge to 0..13, 14 taps.
    const double centre = (d + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(source, std::ceil(centre + support)));
    double* w = &taps.weights[static_cast<std::size_t>(d) * taps.span];
    double total = 0;
    std::uint32_t n = 0;
    for (std::int64_t s = lo; s < hi && n < taps.span; ++s, ++n) {
      w[n] = lanczos3((s + 0.5 - centre) / stretch);
      total += w[n];
    }
    // The sampled weights rarely sum to exactly 1, least of all in a window cut at an edge;
    // dividing by their total keeps a flat colour flat.
    if (total != 0) {
      for (std::uint32_t i = 0; i < n; ++i) w[i] /= total;
    }
    taps.first[d] = static_cast<std::uint32_t>(lo);
    taps.count[d] = n;
  }
  return taps;
}

}  // namespace

double lanczos3(double x) {
  x = std::abs(x);
  // At zero the formula below would be 0 / 0; its limit is 1.
  if (x < 1e-12) return 1.0;
  if (x >= radius) return 0.0;
  const double px = std::numbers::pi * x;
  return radius * std::sin(px) * std::sin(px / radius) / (px * px);
}

std::vector<std::uint8_t> resize_rgba_lanczos3(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t new_width,
                                               std::uint32_t new_height) {
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0 ||
      rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return {};
  }
  // Rows: width -> new_width, kept as floating point so the column pass does not round twice.
  const Taps across = taps_for(width, new_width);
  std::vector<double> rows(static_cast<std::size_t>(new_width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < new_width; ++x) {
      const double* w = &across.weights[static_cast<std::size_t>(x) * across.span];
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (std::uint32_t i = 0; i < across.count[x]; ++i) {
          sum += w[i] * rgba[(static_cast<std::size_t>(y) * width + across.first[x] + i) * 4 + c];
        }
        rows[(static_cast<std::size_t>(y) * new_width + x) * 4 + c] = sum;
      }
    }
  }
  const Taps down = taps_for(height, new_height);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(new_width) * new_height * 4);
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const double* w = &down.weights[static_cast<std::size_t>(y) * down.span];
    for (std::uint32_t x = 0; x < new_width; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (std::uint32_t i = 0; i < down.count[y]; ++i) {
          sum += w[i] * rows[((static_cast<std::size_t>(down.first[y]) + i) * new_width + x) * 4 + c];
        }
        // The kernel is negative between 1 and 2, so a sum near a sharp edge can leave 0..255.
        // Clamping must come before the cast, because converting an out-of-range double to a byte
        // is undefined.
        out[(static_cast<std::size_t>(y) * new_width + x) * 4 + c] =
            static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0, 255.0));
      }
    }
  }
  return out;
}

}  // namespace kestrin_browser::entry
