#pragma once

// The UI's mesh rasteriser: draw commands become lists of vertices and indices that the batcher
// draws, one list per texture and clipping zone.

#include <cstdint>
#include <optional>
#include <vector>

#include "orvale/plovek_gl/vertex.h"
#include "orvale/ui/draw_command.h"

namespace orvale::ui {

// Below the batcher's default per-call limits of 10000 and 5000.
inline constexpr std::size_t draw_list_max_vertices = 8000;
inline constexpr std::size_t draw_list_max_indices = 4000;

struct DrawList {
  std::vector<plovek_gl::Vertex> vertices;
  std::vector<std::uint16_t> indices;
  std::optional<texture::Texture2D> texture;  // none: the UI atlas
  std::optional<math::Rect> clipping_zone;

  // Four bands one unit wide along the inside of the rectangle.
  void draw_rectangle_lines(math::Rect rect, math::Rect source, color::Color color);
  void draw_line(math::Vec2 start, math::Vec2 end, math::Vec2 source, color::Color color, float thickness);

  // Four vertices at the rectangle's corners with the source's matching corners, two triangles.
  void draw_quad(math::Rect rect, math::Rect source, std::array<std::uint8_t, 4> color);
};

// Appends one command to the lists.
void render_command(std::vector<DrawList>& lists, const DrawCommand& command);

}  // namespace orvale::ui
