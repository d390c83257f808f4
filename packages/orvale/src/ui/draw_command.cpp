/*
 * Moves a command by visiting its variant with one overload per alternative; each takes its
 * command by value, changes the positions in that copy and wraps it again. A new alternative in
 * the variant needs its own overload here, or std::visit does not compile.
 */
#include "orvale/ui/draw_command.h"

namespace orvale::ui {

DrawCommand DrawCommand::offset(float x, float y) const {
  const auto move = [x, y](math::Vec2 p) { return math::Vec2{p.x + x, p.y + y}; };
  const auto move_rect = [x, y](math::Rect r) { return math::Rect{r.x + x, r.y + y, r.w, r.h}; };
  struct Offset {
    decltype(move)& point;
    decltype(move_rect)& rect;
    DrawCommand operator()(DrawCharacter c) const {
      c.dest = rect(c.dest);
      return {c};
    }
    DrawCommand operator()(DrawRect c) const {
      c.rect = rect(c.rect);
      return {c};
    }
    DrawCommand operator()(DrawSprite c) const {
      c.rect = rect(c.rect);
      return {c};
    }
    DrawCommand operator()(DrawTriangle c) const {
      c.p0 = point(c.p0);
      c.p1 = point(c.p1);
      c.p2 = point(c.p2);
      return {c};
    }
    DrawCommand operator()(DrawLine c) const {
      c.start = point(c.start);
      c.end = point(c.end);
      return {c};
    }
    DrawCommand operator()(DrawRawTexture c) const {
      c.rect = rect(c.rect);
      return {std::move(c)};
    }
    DrawCommand operator()(Clip c) const {
      // A clip without a rectangle has no position to move and passes through unchanged.
      if (c.rect) c.rect = rect(*c.rect);
      return {c};
    }
  };
  return std::visit(Offset{move, move_rect}, value);
}

}  // namespace orvale::ui
