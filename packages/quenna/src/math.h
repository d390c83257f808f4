#pragma once

// 2-D points and affine transforms of the vector context, in 32-bit floats.

#include <array>
#include <cmath>

namespace quenna::math {

struct Point {
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// Six coefficients [a, b, c, d, e, f]: a point maps to (a·x + c·y + e, b·x + d·y + f).
struct Transform {
  std::array<float, 6> m{1, 0, 0, 1, 0, 0};

  [[nodiscard]] static constexpr Transform identity() { return {}; }
  [[nodiscard]] static constexpr Transform translate(float x, float y) { return {{1, 0, 0, 1, x, y}}; }

  [[nodiscard]] constexpr float operator[](std::size_t i) const { return m[i]; }
  [[nodiscard]] constexpr float& operator[](std::size_t i) { return m[i]; }

  // t *= s makes t apply first t, then s.
  constexpr Transform& operator*=(const Transform& s) {
    const std::array<float, 6> t = m;
    m[0] = t[0] * s[0] + t[1] * s[2];
    m[1] = t[0] * s[1] + t[1] * s[3];
    m[2] = t[2] * s[0] + t[3] * s[2];
    m[3] = t[2] * s[1] + t[3] * s[3];
    m[4] = t[4] * s[0] + t[5] * s[2] + s[4];
    m[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    return *this;
  }

  // The inverse; a nearly singular transform (|det| < 1e-6) inverts to the identity.
  [[nodiscard]] constexpr Transform inverse() const {
    const double det = double(m[0]) * m[3] - double(m[2]) * m[1];
    if (det > -1e-6 && det < 1e-6) return identity();
    const double inv = 1.0 / det;
    return {{float(m[3] * inv), float(-m[1] * inv), float(-m[2] * inv), float(m[0] * inv),
             float((double(m[2]) * m[5] - double(m[3]) * m[4]) * inv),
             float((double(m[1]) * m[4] - double(m[0]) * m[5]) * inv)}};
  }

  [[nodiscard]] constexpr Point apply(Point p) const {
    return {p.x * m[0] + p.y * m[2] + m[4], p.x * m[1] + p.y * m[3] + m[5]};
  }

  // (√(a² + c²) + √(b² + d²)) / 2.
  [[nodiscard]] float average_scale() const {
    const float sx = std::sqrt(m[0] * m[0] + m[2] * m[2]);
    const float sy = std::sqrt(m[1] * m[1] + m[3] * m[3]);
    return (sx + sy) * 0.5f;
  }

  friend constexpr bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace quenna::math
