#include "ambrel_quennor/box_shadow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrel_quennor::box_shadow {

namespace {

// Texels along a stretched axis: two ends of at most this many and the middle one.
constexpr double max_end_texels = 511;

// The Gaussian's reach: three standard deviations hold all but 0.3 % of it.
constexpr double reach_deviations = 3;

std::int64_t sixteenths(double v) { return static_cast<std::int64_t>(std::llround(v * 16)); }

// One axis: the reach beyond the rectangle, and whether its straight middle is stretched.
PatchAxis axis_of(double a0, double a1, double corner, double reach, double step, double& held_length) {
  PatchAxis axis;
  axis.start = a0 - reach;
  axis.end = a1 + reach;
  const double full = axis.end - axis.start;
  const auto end_texels = static_cast<std::uint32_t>(std::ceil(corner / step));
  if (full > (2.0 * end_texels + 1) * step) {
    axis.stretched = true;
    axis.end_texels = end_texels;
    axis.texels = 2 * end_texels + 1;
    axis.step = step;
    held_length = axis.texels * step - 2 * reach;
  } else {
    axis.texels = static_cast<std::uint32_t>(std::max(1.0, std::ceil(full / step)));
    axis.step = full / axis.texels;
    held_length = a1 - a0;
  }
  return axis;
}

// The share of a texel of width `step` centred at `centre` that lies inside [lo, hi].
float overlap(double centre, double step, double lo, double hi) {
  const double covered = std::min(centre + step / 2, hi) - std::max(centre - step / 2, lo);
  return static_cast<float>(std::clamp(covered / step, 0.0, 1.0));
}

// The standard normal distribution function.
double phi(double v) { return 0.5 * std::erfc(-v / std::numbers::sqrt2); }

// The weights of a Gaussian of deviation `sigma` texels over whole texels, each the integral of
// the Gaussian over its texel, so that deviations below a texel stay exact.
std::vector<float> kernel(double sigma) {
  const int half = static_cast<int>(std::ceil(reach_deviations * sigma + 0.5));
  std::vector<float> weights(2 * half + 1);
  double sum = 0;
  for (int j = -half; j <= half; ++j) {
    const double w = phi((j + 0.5) / sigma) - phi((j - 0.5) / sigma);
    weights[j + half] = static_cast<float>(w);
    sum += w;
  }
  for (float& w : weights) w = static_cast<float>(w / sum);
  return weights;
}

// Convolves `n` lines of `length` values, `stride` apart along a line and `pitch` apart between
// lines, with the kernel; values beyond the ends are zero.
void convolve(std::vector<float>& values, std::size_t n, std::size_t length, std::size_t stride, std::size_t pitch,
              const std::vector<float>& weights) {
  const int half = static_cast<int>(weights.size() / 2);
  std::vector<float> line(length);
  for (std::size_t l = 0; l < n; ++l) {
    for (std::size_t i = 0; i < length; ++i) line[i] = values[l * pitch + i * stride];
    for (std::size_t i = 0; i < length; ++i) {
      const int lo = std::max(0, static_cast<int>(i) - half);
      const int hi = std::min(static_cast<int>(length) - 1, static_cast<int>(i) + half);
      float sum = 0;
      for (int j = lo; j <= hi; ++j) sum += line[j] * weights[j - static_cast<int>(i) + half];
      values[l * pitch + i * stride] = sum;
    }
  }
}

// The segments of an axis: device range [d0, d1] drawn from texel range [u0, u1].
struct Segment {
  double d0, d1, u0, u1;
};

std::vector<Segment> segments_of(const PatchAxis& a) {
  if (!a.stretched) return {{a.start, a.end, 0, double(a.texels)}};
  const double e = a.end_texels;
  const double ends = e * a.step;
  return {{a.start, a.start + ends, 0, e}, {a.start + ends, a.end - ends, e, e + 1}, {a.end - ends, a.end, e + 1, 2 * e + 1}};
}

}  // namespace

ShadowShape shadow_shape(double x0, double y0, double x1, double y1, double radius, double sigma) {
  ShadowShape shape;
  const double width = std::max(0.0, x1 - x0);
  const double height = std::max(0.0, y1 - y0);
  shape.radius = std::isfinite(radius) ? std::clamp(radius, 0.0, 0.5 * std::min(width, height)) : 0.0;
  shape.sigma = sigma;
  const double reach = reach_deviations * sigma;
  // A corner's share of an axis: the reach outside, the radius, and the reach inside, beyond which
  // the blurred edge no longer changes along the axis.
  const double corner = shape.radius + 2 * reach;
  // A texel a third of a deviation wide keeps the blurred edge within a level of 255 when the
  // texture is sampled between texels; large corners take wider texels.
  const double step = std::max({1.0, sigma / 3, corner / max_end_texels});
  double held_width = 0;
  double held_height = 0;
  shape.x = axis_of(x0, x0 + width, corner, reach, step, held_width);
  shape.y = axis_of(y0, y0 + height, corner, reach, step, held_height);
  shape.key = {sixteenths(held_width), sixteenths(held_height), sixteenths(shape.radius), sixteenths(sigma)};
  return shape;
}

std::vector<std::uint8_t> shadow_texels(const ShadowShape& shape) {
  const std::size_t w = shape.x.texels;
  const std::size_t h = shape.y.texels;
  const double sx = shape.x.step;
  const double sy = shape.y.step;
  const double reach = reach_deviations * shape.sigma;
  // The rectangle in texture space (device pixels from the texture's top left corner).
  const double left = reach;
  const double top = reach;
  const double right = w * sx - reach;
  const double bottom = h * sy - reach;
  const double r = shape.radius;
  const double corner_step = std::sqrt(sx * sy);
  std::vector<float> values(w * h);
  for (std::size_t j = 0; j < h; ++j) {
    const double py = (j + 0.5) * sy;
    const double dy = std::max({top + r - py, py - (bottom - r), 0.0});
    for (std::size_t i = 0; i < w; ++i) {
      const double px = (i + 0.5) * sx;
      const double dx = std::max({left + r - px, px - (right - r), 0.0});
      float coverage = 0;
      if (r > 0 && dx > 0 && dy > 0) {
        const double distance = std::hypot(dx, dy) - r;
        coverage = static_cast<float>(std::clamp(0.5 - distance / corner_step, 0.0, 1.0));
      } else {
        coverage = overlap(px, sx, left, right) * overlap(py, sy, top, bottom);
      }
      values[j * w + i] = coverage;
    }
  }
  convolve(values, h, w, 1, w, kernel(shape.sigma / sx));
  convolve(values, w, h, w, 1, kernel(shape.sigma / sy));
  std::vector<std::uint8_t> texels(w * h);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    texels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(values[i], 0.0f, 1.0f) * 255.0f));
  }
  return texels;
}

std::vector<PatchRegion> patch_regions(const ShadowShape& shape) {
  std::vector<PatchRegion> regions;
  for (const Segment& sy : segments_of(shape.y)) {
    for (const Segment& sx : segments_of(shape.x)) {
      if (!(sx.d1 > sx.d0) || !(sy.d1 > sy.d0)) continue;
      const double scale_x = (sx.d1 - sx.d0) / (sx.u1 - sx.u0);
      const double scale_y = (sy.d1 - sy.d0) / (sy.u1 - sy.u0);
      regions.push_back({sx.d0, sy.d0, sx.d1, sy.d1, sx.d0 - sx.u0 * scale_x, sy.d0 - sy.u0 * scale_y,
                         shape.x.texels * scale_x, shape.y.texels * scale_y});
    }
  }
  return regions;
}

}  // namespace ambrel_quennor::box_shadow
