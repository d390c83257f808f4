#pragma once

// A 2-D affine transform of six coefficients [a, b, c, d, e, f]: a point maps to
// (a·x + c·y + e, b·x + d·y + f).

#include <array>
#include <cmath>

#include "ambrel/point.h"
#include "ambrel/rect.h"

namespace ambrel::geom {

class Affine {
 public:
  constexpr Affine() = default;
  constexpr explicit Affine(const std::array<double, 6>& coeffs) : c_(coeffs) {}

  [[nodiscard]] static constexpr Affine identity() { return Affine(); }
  [[nodiscard]] static constexpr Affine translate(Vec2 v) { return Affine({1, 0, 0, 1, v.x, v.y}); }
  [[nodiscard]] static constexpr Affine scale(double s) { return Affine({s, 0, 0, s, 0, 0}); }
  [[nodiscard]] static constexpr Affine scale_non_uniform(double sx, double sy) { return Affine({sx, 0, 0, sy, 0, 0}); }
  // Rotation by th radians (clockwise on screen, where y points down).
  [[nodiscard]] static Affine rotate(double th) {
    const double s = std::sin(th);
    const double c = std::cos(th);
    return Affine({c, s, -s, c, 0, 0});
  }
  // Shear: x' = x + kx·y, y' = ky·x + y.
  [[nodiscard]] static constexpr Affine skew(double kx, double ky) { return Affine({1, ky, kx, 1, 0, 0}); }

  [[nodiscard]] constexpr const std::array<double, 6>& coeffs() const { return c_; }
  [[nodiscard]] constexpr double determinant() const { return c_[0] * c_[3] - c_[1] * c_[2]; }
  [[nodiscard]] constexpr Vec2 translation() const { return {c_[4], c_[5]}; }
  [[nodiscard]] constexpr Affine with_translation(Vec2 v) const {
    return Affine({c_[0], c_[1], c_[2], c_[3], v.x, v.y});
  }
  // This transform followed by a translation (the translation is added to e and f directly).
  [[nodiscard]] constexpr Affine then_translate(Vec2 v) const { return with_translation(translation() + v); }
  // A scale applied before this transform (the linear part's columns scaled, translation unchanged).
  [[nodiscard]] constexpr Affine pre_scale_non_uniform(double sx, double sy) const {
    return Affine({c_[0] * sx, c_[1] * sx, c_[2] * sy, c_[3] * sy, c_[4], c_[5]});
  }
  // The inverse; a singular transform gives non-finite coefficients.
  [[nodiscard]] constexpr Affine inverse() const {
    const double inv_det = 1.0 / determinant();
    return Affine({inv_det * c_[3], -inv_det * c_[1], -inv_det * c_[2], inv_det * c_[0],
                   inv_det * (c_[2] * c_[5] - c_[3] * c_[4]), inv_det * (c_[1] * c_[4] - c_[0] * c_[5])});
  }
  // The axis-aligned bounds of the rectangle's four transformed corners.
  [[nodiscard]] Rect transform_rect_bbox(const Rect& r) const;

  // a * b applies b first, then a.
  friend constexpr Affine operator*(const Affine& a, const Affine& b) {
    const auto& x = a.c_;
    const auto& y = b.c_;
    return Affine({x[0] * y[0] + x[2] * y[1], x[1] * y[0] + x[3] * y[1], x[0] * y[2] + x[2] * y[3],
                   x[1] * y[2] + x[3] * y[3], x[0] * y[4] + x[2] * y[5] + x[4], x[1] * y[4] + x[3] * y[5] + x[5]});
  }
  friend constexpr Point operator*(const Affine& a, Point p) {
    const auto& x = a.c_;
    return {x[0] * p.x + x[2] * p.y + x[4], x[1] * p.x + x[3] * p.y + x[5]};
  }
  friend constexpr bool operator==(const Affine&, const Affine&) = default;

 private:
  std::array<double, 6> c_{1, 0, 0, 1, 0, 0};
};

}  // namespace ambrel::geom
