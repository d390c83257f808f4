/*
 * Stands in for a real drawing target and turns each scene call into an Op appended to one list,
 * in call order. The shape calls share a helper that stores the path and its transformed bounds,
 * and paints are copied into the Op by another. Layer and clip pushes raise a common depth counter
 * and pops lower it, so a balanced painting ends at depth 0. Tests read the list directly or
 * filter it by kind.
 */
#pragma once

// A scene that records what is drawn into it, for tests at the scene level.

#include <optional>
#include <vector>

#include "brastel_paint/scene.h"

namespace brastel_paint_test {

namespace geom = ambrel::geom;
namespace types = ambrel::types;

// One struct serves all kinds, and a field the kind does not use keeps its default. Check `kind`
// before reading: a Glyphs op, for example, has an empty path and default scene_bounds.
struct Op {
  enum class Kind { PushLayer, PushClip, Pop, Fill, Stroke, Glyphs, BoxShadow };
  Kind kind = Kind::Fill;
  geom::Affine transform;
  // The shape (or clip) as a path in its own space, and its bounds in the scene (device pixels).
  geom::BezPath path;
  geom::Rect scene_bounds;
  types::Fill rule = types::Fill::NonZero;
  std::optional<types::Color> color;  // a solid paint, a glyph brush, a shadow's colour
  std::optional<types::Gradient> gradient;
  std::optional<types::ImageBrush> image;
  std::optional<geom::Affine> brush_transform;
  // Notes only that the paint was a custom one; the paint itself is not kept.
  bool custom = false;
  float alpha = 1;
  double stroke_width = 0;
  geom::Rect rect;  // a box shadow's rectangle
  double radius = 0;
  double std_dev = 0;
  std::vector<types::Glyph> glyphs;
  float font_size = 0;
  std::optional<geom::Affine> glyph_transform;
};

class RecordingScene final : public brastel_paint::Scene {
 public:
  // The blend mode is not recorded, so tests cannot tell layers apart by it.
  void push_layer_shape(const types::BlendMode&, float alpha, const geom::Affine& transform,
                        brastel_paint::ShapeRef clip) override {
    Op op = shaped(Op::Kind::PushLayer, transform, clip);
    op.alpha = alpha;
    push(std::move(op));
    ++depth;
    max_depth = std::max(max_depth, depth);
  }
  void push_clip_layer_shape(const geom::Affine& transform, brastel_paint::ShapeRef clip) override {
    push(shaped(Op::Kind::PushClip, transform, clip));
    ++depth;
    max_depth = std::max(max_depth, depth);
  }
  // Does not check for an open layer, so one pop too many leaves depth at -1 instead of stopping
  // the test. Push, push, pop gives depth 1 and max_depth 2.
  void pop_layer() override {
    push(Op{.kind = Op::Kind::Pop});
    --depth;
  }
  void fill_shape(types::Fill rule, const geom::Affine& transform, types::PaintRef paint,
                  std::optional<geom::Affine> brush_transform, brastel_paint::ShapeRef shape) override {
    Op op = shaped(Op::Kind::Fill, transform, shape);
    op.rule = rule;
    op.brush_transform = brush_transform;
    set_paint(op, paint);
    push(std::move(op));
  }
  void stroke_shape(const types::Stroke& style, const geom::Affine& transform, types::PaintRef paint,
                    std::optional<geom::Affine> brush_transform, brastel_paint::ShapeRef shape) override {
    Op op = shaped(Op::Kind::Stroke, transform, shape);
    op.stroke_width = style.width;
    op.brush_transform = brush_transform;
    set_paint(op, paint);
    push(std::move(op));
  }
  // Font data, normalized coordinates and style are dropped. The glyphs are copied because the
  // span only views the caller's memory, while the Op outlives the call.
  void draw_glyphs(const types::FontData&, float font_size, bool, std::span<const types::NormalizedCoord>,
                   types::StyleRef, types::PaintRef brush, float, const geom::Affine& transform,
                   std::optional<geom::Affine> glyph_transform, std::span<const types::Glyph> glyphs) override {
    Op op{.kind = Op::Kind::Glyphs, .transform = transform};
    set_paint(op, brush);
    op.glyphs.assign(glyphs.begin(), glyphs.end());
    op.font_size = font_size;
    op.glyph_transform = glyph_transform;
    push(std::move(op));
  }
  void draw_box_shadow(const geom::Affine& transform, const geom::Rect& rect, const types::Color& color,
                       double radius, double std_dev) override {
    Op op{.kind = Op::Kind::BoxShadow, .transform = transform};
    op.rect = rect;
    op.color = color;
    op.radius = radius;
    op.std_dev = std_dev;
    // The bounds cover the rectangle alone; the blur from std_dev does not widen them.
    op.scene_bounds = transform.transform_rect_bbox(rect);
    push(std::move(op));
  }

  // Returns copies in drawing order, so the result stays valid while more is recorded.
  [[nodiscard]] std::vector<Op> of(Op::Kind kind) const {
    std::vector<Op> out;
    for (const Op& op : ops) {
      if (op.kind == kind) out.push_back(op);
    }
    return out;
  }
  [[nodiscard]] std::size_t count(Op::Kind kind) const { return of(kind).size(); }

  std::vector<Op> ops;
  int depth = 0;
  int max_depth = 0;

 private:
  // Curved shapes become paths within a tolerance of 0.1 in their own units, while the bounds come
  // from the shape itself. The bounds are the upright box around the transformed box: a 10 x 10
  // square turned by 45 degrees gives about 14.1 x 14.1.
  static Op shaped(Op::Kind kind, const geom::Affine& transform, brastel_paint::ShapeRef shape) {
    Op op{.kind = kind, .transform = transform};
    std::visit(
        [&](const auto* s) {
          op.path = geom::to_path(*s, 0.1);
          op.scene_bounds = transform.transform_rect_bbox(s->bounding_box());
        },
        shape);
    return op;
  }
  static void set_paint(Op& op, types::PaintRef paint) {
    if (const auto* c = paint.solid()) op.color = *c;
    if (const auto* g = paint.gradient()) op.gradient = *g;
    if (const auto* i = paint.image()) op.image = *i;
    if (paint.custom() != nullptr) op.custom = true;
  }
  void push(Op op) { ops.push_back(std::move(op)); }
};

}  // namespace brastel_paint_test
