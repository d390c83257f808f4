#pragma once

// What a UI window records: commands in logical screen pixels, turned into triangles by the mesh
// rasteriser (ui/render.h).

#include <optional>
#include <variant>

#include "orvale/color.h"
#include "orvale/math.h"
#include "orvale/texture.h"

namespace orvale::ui {

// Margins of a nine-slice sprite or a style, in the order left, right, bottom, top.
struct RectOffset {
  float left = 0;
  float right = 0;
  float bottom = 0;
  float top = 0;
  friend constexpr bool operator==(const RectOffset&, const RectOffset&) = default;
};

struct DrawCharacter {
  math::Rect dest;
  math::Rect source;  // atlas texture coordinates
  color::Color color;
};

struct DrawRect {
  math::Rect rect;
  math::Rect source;  // atlas texture coordinates
  std::optional<color::Color> fill;
  std::optional<color::Color> outline;
};

// A nine-slice sprite: the corners keep their size, the edges and the centre stretch.
struct DrawSprite {
  std::optional<RectOffset> margin;          // in the rectangle
  std::optional<RectOffset> texture_margin;  // in the source, texture coordinates
  math::Rect rect;
  math::Rect source;
  color::Color color;
};

struct DrawTriangle {
  math::Vec2 p0, p1, p2;
  math::Vec2 source;  // one texture coordinate for all three points
  color::Color color;
};

struct DrawLine {
  math::Vec2 start, end;
  math::Vec2 source;
  color::Color color;
};

struct DrawRawTexture {
  math::Rect rect;
  texture::Texture2D texture;
};

struct Clip {
  std::optional<math::Rect> rect;
};

struct DrawCommand {
  std::variant<DrawCharacter, DrawRect, DrawSprite, DrawTriangle, DrawLine, DrawRawTexture, Clip> value;

  // A copy moved by (x, y): positions move, sizes, sources and colours stay.
  [[nodiscard]] DrawCommand offset(float x, float y) const;
};

}  // namespace orvale::ui
