/*
 * Builds corner vertices and triangle indices on the stack and hands them to the batcher as
 * untextured triangles at z = 0. Both shapes end in draw_solid, which sets texture and mode before
 * the geometry that uses them.
 */
#include "orvale/shapes.h"

#include "orvale/context.h"

namespace orvale::shapes {

using plovek_gl::Vertex;

namespace {

void draw_solid(std::span<const Vertex> vertices, std::span<const std::uint16_t> indices) {
  Context& context = get_context();
  context.gl.texture(nullptr);
  context.gl.draw_mode(plovek_gl::DrawMode::Triangles);
  context.gl.geometry(vertices, indices);
}

}  // namespace

void draw_rectangle(float x, float y, float w, float h, color::Color color) {
  const auto c = color::to_bytes(color);
  const Vertex vertices[4] = {Vertex::with_bytes(x, y, 0, 0, 0, c), Vertex::with_bytes(x + w, y, 0, 1, 0, c),
                              Vertex::with_bytes(x + w, y + h, 0, 1, 1, c), Vertex::with_bytes(x, y + h, 0, 0, 1, c)};
  constexpr std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  draw_solid(vertices, indices);
}

void draw_rectangle_lines(float x, float y, float w, float h, float thickness, color::Color color) {
  const auto c = color::to_bytes(color);
  const float t = thickness / 2.0f;
  const Vertex vertices[8] = {
      Vertex::with_bytes(x, y, 0, 0, 1, c),         Vertex::with_bytes(x + w, y, 0, 1, 0, c),
      Vertex::with_bytes(x + w, y + h, 0, 1, 1, c), Vertex::with_bytes(x, y + h, 0, 0, 0, c),
      Vertex::with_bytes(x + t, y + t, 0, 0, 0, c), Vertex::with_bytes(x + w - t, y + t, 0, 0, 0, c),
      Vertex::with_bytes(x + w - t, y + h - t, 0, 0, 0, c), Vertex::with_bytes(x + t, y + h - t, 0, 0, 0, c),
  };
  // Vertices 0 to 3 are the outer corners and 4 to 7 the inner ones, both clockwise from the top
  // left. Each side is two triangles, in the order top, right, bottom, left. With thickness 4, t
  // is 2 and the band is 2 wide.
  constexpr std::uint16_t indices[24] = {0, 1, 4, 1, 4, 5, 1, 5, 6, 1, 2, 6, 3, 7, 2, 2, 7, 6, 0, 4, 3, 3, 4, 7};
  draw_solid(vertices, indices);
}

}  // namespace orvale::shapes
