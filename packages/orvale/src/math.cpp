/*
 * Builds and combines the 4 x 4 matrices that place geometry and project it, as pure functions
 * with no shared state. The brace lists run column by column, so a translation sits at indices 12
 * to 14.
 */
#include "orvale/math.h"

#include <cmath>

namespace orvale::math {

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The product applies b first, then a: multiply(translation(5, 0, 0), scale(2, 2, 1)) takes x = 3
// to 6 and then to 11.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + r] * b[4 * c + k];
      out[4 * c + r] = sum;
    }
  }
  return out;
}

Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

Mat4 scale(float x, float y, float z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

Mat4 rotation_z(float radians) {
  const float sin = std::sin(radians);
  const float cos = std::cos(radians);
  // The general axis-angle form with the axis (0, 0, 1); its z term is (1 - cos) + cos.
  return {cos, sin, 0, 0, -sin, cos, 0, 0, 0, 0, (1.0f - cos) + cos, 0, 0, 0, 0, 1};
}

// Opposite edges must differ, since their difference is a divisor. With left 0 and right 800, a is
// 0.0025 and tx is -1, so x = 800 lands on 1.
Mat4 orthographic_rh_gl(float left, float right, float bottom, float top, float near, float far) {
  const float a = 2.0f / (right - left);
  const float b = 2.0f / (top - bottom);
  const float c = -2.0f / (far - near);
  const float tx = -(right + left) / (right - left);
  const float ty = -(top + bottom) / (top - bottom);
  const float tz = -(far + near) / (far - near);
  return {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, tx, ty, tz, 1};
}

Vec4 transform(const Mat4& m, Vec4 v) {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
          m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

}  // namespace orvale::math
