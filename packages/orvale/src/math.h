#pragma once

// The small linear algebra of 2-D drawing: points, rectangles and 4 x 4 column-major matrices.

#include <array>
#include <cstdint>

namespace orvale::math {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec4 {
  float x = 0;
  float y = 0;
  float z = 0;
  float w = 0;
  friend constexpr bool operator==(const Vec4&, const Vec4&) = default;
};

struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  // Edges included.
  [[nodiscard]] constexpr bool contains(Vec2 point) const {
    return point.x >= x && point.x <= x + w && point.y >= y && point.y <= y + h;
  }
  [[nodiscard]] constexpr bool overlaps(const Rect& other) const {
    return x <= other.x + other.w && x + w >= other.x && y <= other.y + other.h && y + h >= other.y;
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// An integer rectangle in pixels (viewports and scissor rectangles), y downwards.
struct IRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend constexpr bool operator==(const IRect&, const IRect&) = default;
};

// Column-major: element (row r, column c) is at index 4 c + r.
using Mat4 = std::array<float, 16>;

[[nodiscard]] Mat4 identity();
// a x b.
[[nodiscard]] Mat4 multiply(const Mat4& a, const Mat4& b);
[[nodiscard]] Mat4 translation(float x, float y, float z);
[[nodiscard]] Mat4 scale(float x, float y, float z);
// A rotation about the z axis (0, 0, 1) by `radians`.
[[nodiscard]] Mat4 rotation_z(float radians);
// The right-handed orthographic projection with OpenGL's depth range (-1 to 1).
[[nodiscard]] Mat4 orthographic_rh_gl(float left, float right, float bottom, float top, float near, float far);
[[nodiscard]] Vec4 transform(const Mat4& m, Vec4 v);

}  // namespace orvale::math
