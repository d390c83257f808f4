#include "ambrel/arc.h"

#include <algorithm>
#include <numbers>


namespace ambrel::geom {

namespace {

constexpr std::size_t max_cubics = 1024;

// Largest distance between a circular arc of radius r and angle h and its standard cubic
// approximation (control arms of length 4/3·tan(h/4)·r).
double cubic_error(double r, double h) {
  const double q = h / 4.0;
  const double s = std::sin(q);
  const double c = std::cos(q);
  return r * (2.0 / 27.0) * std::pow(s, 6) / (c * c);
}

}  // namespace

Arc::Tangent Arc::tangent_at(double th, const Axes& axes) const {
  const double c = std::cos(th);
  const double s = std::sin(th);
  const double px = radii.x * c;
  const double py = radii.y * s;
  const double dx = -radii.x * s;
  const double dy = radii.y * c;
  return {{center.x + px * axes.cos - py * axes.sin, center.y + px * axes.sin + py * axes.cos},
          {dx * axes.cos - dy * axes.sin, dx * axes.sin + dy * axes.cos}};
}

Point Arc::point_at(double th) const { return tangent_at(th, axes()).point; }

std::size_t Arc::cubic_count(double tolerance) const {
  const double sweep = std::abs(sweep_angle);
  if (sweep == 0.0) return 0;
  const double r = std::max(std::abs(radii.x), std::abs(radii.y));
  if (!std::isfinite(sweep) || !std::isfinite(r) || !(tolerance > 0.0)) return 1;
  if (r == 0.0) return 1;
  // First guess from the leading term of the error, r·(2/27)·(h/4)^6, then up until within tolerance.
  const double h_guess = 4.0 * std::pow(27.0 * tolerance / (2.0 * r), 1.0 / 6.0);
  double guess = std::ceil(sweep / std::min(h_guess, std::numbers::pi / 2.0));
  std::size_t n = guess >= double(max_cubics) ? max_cubics : std::max<std::size_t>(1, std::size_t(guess));
  while (n < max_cubics && cubic_error(r, sweep / double(n)) > tolerance) ++n;
  return n;
}

}  // namespace ambrel::geom
