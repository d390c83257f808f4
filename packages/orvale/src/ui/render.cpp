/*
 * Turns recorded commands into vertices and 16-bit indices at the end of the last list, or of a
 * new one when texture, clipping zone or size calls for it. render_command handles Clip itself and
 * sends the other kinds through list_for to Emit, which writes into the chosen list. Indices count
 * from the start of their own list, so each shape reads the vertex count before it appends.
 */
#include "orvale/ui/render.h"

#include <cmath>
#include <limits>

namespace orvale::ui {

using plovek_gl::Vertex;

namespace {

struct Emit {
  DrawList& list;

  void operator()(const DrawCharacter& c) const { list.draw_quad(c.dest, c.source, color::to_bytes(c.color)); }

  void operator()(const DrawRect& c) const {
    if (c.fill) list.draw_quad(c.rect, c.source, color::to_bytes(*c.fill));
    if (c.outline) list.draw_rectangle_lines(c.rect, c.source, *c.outline);
  }

  void operator()(const DrawSprite& c) const {
    const RectOffset m = c.margin.value_or(RectOffset{});
    const RectOffset t = c.texture_margin.value_or(RectOffset{});
    // The margins cut each axis at four positions: x = 10 and w = 100 with side margins of 2 give
    // 10, 12, 108 and 110. Absent margins count as zero, which collapses the border strips and
    // leaves one stretched centre.
    const float xs[4] = {c.rect.x, c.rect.x + m.left, c.rect.x + c.rect.w - m.right, c.rect.x + c.rect.w};
    const float ys[4] = {c.rect.y, c.rect.y + m.top, c.rect.y + c.rect.h - m.bottom, c.rect.y + c.rect.h};
    const float us[4] = {c.source.x, c.source.x + t.left, c.source.x + c.source.w - t.right, c.source.x + c.source.w};
    const float vs[4] = {c.source.y, c.source.y + t.top, c.source.y + c.source.h - t.bottom, c.source.y + c.source.h};
    const auto bytes = color::to_bytes(c.color);
    const auto base = static_cast<std::uint16_t>(list.vertices.size());
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) {
        list.vertices.push_back(Vertex::with_bytes(xs[column], ys[row], 0, us[column], vs[row], bytes));
      }
    }
    for (std::uint16_t column = 0; column < 3; ++column) {
      for (std::uint16_t row = 0; row < 3; ++row) {
        // Vertices were pushed column by column, so v + 1 is the point below and v + 4 the point
        // to the right. The middle cell has v = base + 5 and gets the triangles 5, 6, 9 and 6, 9,
        // 10, counted from base.
        const auto v = static_cast<std::uint16_t>(base + 4 * column + row);
        for (const std::uint16_t index : {v, std::uint16_t(v + 1), std::uint16_t(v + 4), std::uint16_t(v + 1),
                                          std::uint16_t(v + 4), std::uint16_t(v + 5)}) {
          list.indices.push_back(index);
        }
      }
    }
  }

  void operator()(const DrawTriangle& c) const {
    const auto bytes = color::to_bytes(c.color);
    const auto base = static_cast<std::uint16_t>(list.vertices.size());
    for (const math::Vec2 p : {c.p0, c.p1, c.p2}) {
      list.vertices.push_back(Vertex::with_bytes(p.x, p.y, 0, c.source.x, c.source.y, bytes));
    }
    for (std::uint16_t i = 0; i < 3; ++i) list.indices.push_back(static_cast<std::uint16_t>(base + i));
  }

  void operator()(const DrawLine& c) const { list.draw_line(c.start, c.end, c.source, c.color, 1.0f); }

  void operator()(const DrawRawTexture& c) const {
    list.draw_quad(c.rect, math::Rect{0, 0, 1, 1}, {255, 255, 255, 255});
  }

  // render_command returns before visiting a Clip; the overload exists because std::visit needs
  // every alternative covered.
  void operator()(const Clip&) const {}
};

// The list the command goes into: the last one, or a new one appended for it.
DrawList& list_for(std::vector<DrawList>& lists, const DrawCommand& command) {
  DrawList& last = lists.back();
  if (const auto* raw = std::get_if<DrawRawTexture>(&command.value)) {
    // Consecutive raw commands with the same texture share a list; otherwise a new one takes over
    // the current clipping zone.
    if (!last.texture || !last.texture->same_texture(raw->texture)) {
      const std::optional<math::Rect> zone = last.clipping_zone;
      lists.push_back(DrawList{{}, {}, raw->texture, zone});
    }
    return lists.back();
  }
  const std::size_t reserve = std::holds_alternative<DrawSprite>(command.value) ? 0 : 10;
  // An atlas command cannot join a raw texture's list. The size is tested before the command is
  // added, so a sprite's 54 indices can take a list from 3999 to 4053, past this limit but below
  // the batcher's 5000.
  if (last.texture || last.vertices.size() + reserve >= draw_list_max_vertices ||
      last.indices.size() + reserve >= draw_list_max_indices) {
    const std::optional<math::Rect> zone = last.clipping_zone;
    lists.push_back(DrawList{{}, {}, std::nullopt, zone});
  }
  return lists.back();
}

}  // namespace

void DrawList::draw_quad(math::Rect rect, math::Rect source, std::array<std::uint8_t, 4> color) {
  const auto base = static_cast<std::uint16_t>(vertices.size());
  vertices.push_back(Vertex::with_bytes(rect.x, rect.y, 0, source.x, source.y, color));
  vertices.push_back(Vertex::with_bytes(rect.x + rect.w, rect.y, 0, source.x + source.w, source.y, color));
  vertices.push_back(
      Vertex::with_bytes(rect.x + rect.w, rect.y + rect.h, 0, source.x + source.w, source.y + source.h, color));
  vertices.push_back(Vertex::with_bytes(rect.x, rect.y + rect.h, 0, source.x, source.y + source.h, color));
  for (const std::uint16_t index : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<std::uint16_t>(base + index));
}

void DrawList::draw_rectangle_lines(math::Rect r, math::Rect source, color::Color color) {
  const auto bytes = color::to_bytes(color);
  // The horizontal bands own the corners and the vertical ones leave out a unit at each end, so
  // bands do not overlap at the corners, which would show in a translucent colour. A 10 x 6
  // rectangle gets side bands 4 high.
  draw_quad({r.x, r.y, r.w, 1}, source, bytes);
  draw_quad({r.x + r.w - 1, r.y + 1, 1, r.h - 2}, source, bytes);
  draw_quad({r.x, r.y + r.h - 1, r.w, 1}, source, bytes);
  draw_quad({r.x, r.y + 1, 1, r.h - 2}, source, bytes);
}

void DrawList::draw_line(math::Vec2 start, math::Vec2 end, math::Vec2 source, color::Color color, float thickness) {
  const float dx = end.x - start.x;
  const float dy = end.y - start.y;
  // Dividing by half the thickness makes (nx, ny) a perpendicular of that length: from (0, 0) to
  // (10, 0) with thickness 1, d is 20 and the offset is (0, 0.5). A line of zero length returns
  // before anything is divided by d.
  const float d = std::sqrt(dx * dx + dy * dy) / (thickness * 0.5f);
  if (d < std::numeric_limits<float>::epsilon()) return;
  const float nx = -dy / d;
  const float ny = dx / d;
  const auto bytes = color::to_bytes(color);
  const auto n = static_cast<std::uint16_t>(vertices.size());
  vertices.push_back(Vertex::with_bytes(start.x + nx, start.y + ny, 0, source.x, source.y, bytes));
  vertices.push_back(Vertex::with_bytes(start.x - nx, start.y - ny, 0, source.x, source.y, bytes));
  vertices.push_back(Vertex::with_bytes(end.x + nx, end.y + ny, 0, source.x, source.y, bytes));
  vertices.push_back(Vertex::with_bytes(end.x - nx, end.y - ny, 0, source.x, source.y, bytes));
  for (const int index : {0, 1, 2, 2, 1, 3}) indices.push_back(static_cast<std::uint16_t>(n + index));
}

void render_command(std::vector<DrawList>& lists, const DrawCommand& command) {
  if (lists.empty()) lists.emplace_back();
  if (const auto* clip = std::get_if<Clip>(&command.value)) {
    // A zone applies to a whole list, so a change starts a new one and earlier geometry keeps its
    // old zone.
    if (lists.back().clipping_zone != clip->rect) lists.emplace_back();
    lists.back().clipping_zone = clip->rect;
    return;
  }
  std::visit(Emit{list_for(lists, command)}, command.value);
}

}  // namespace orvale::ui
