/*
 * Stands in for a real scene: each recorded call appends one Op to a list in call order, which a
 * test then inspects. The drawing methods go through add for the common fields and then fill in
 * those of their own kind. Shapes are stored as paths in their own coordinates beside the
 * transform, not multiplied by it. Some arguments, such as blend modes and fill rules, are
 * dropped, so tests cannot check them here.
 */
#pragma once

// A scene that records what it is asked to draw, for checking the renderer's calls.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ambrel/paint_scene.h"

namespace ambrel_svg_test {

// One record type serves all kinds; fields that a kind does not set keep their defaults, so read
// kind first.
struct Op {
  enum class Kind { PushLayer, PopLayer, Fill, Stroke, Glyphs } kind = Kind::Fill;
  ambrel::geom::Affine transform;
  ambrel::geom::BezPath shape;
  ambrel::types::Paint paint;
  std::optional<ambrel::geom::Affine> brush_transform;
  ambrel::types::Stroke stroke_style;
  float alpha = 1;
  float font_size = 0;
  std::vector<ambrel::types::Glyph> glyphs;
};

struct RecordingScene {
  std::vector<Op> ops;

  template <ambrel::geom::Shape S>
  void push_layer(ambrel::types::BlendMode, float alpha, const ambrel::geom::Affine& t, const S& clip) {
    Op& op = add(Op::Kind::PushLayer, t, paint_none());
    op.shape = ambrel::geom::to_path(clip, 0.1);
    op.alpha = alpha;
  }
  // Recorded as an ordinary PushLayer with alpha 1, so a test tells it from an opacity layer by
  // alpha alone.
  template <ambrel::geom::Shape S>
  void push_clip_layer(const ambrel::geom::Affine& t, const S& clip) {
    push_layer(ambrel::types::BlendMode{}, 1.0f, t, clip);
  }
  // Carries the identity transform and a placeholder paint; only its kind and position in the list
  // matter.
  void pop_layer() { add(Op::Kind::PopLayer, {}, paint_none()); }
  template <ambrel::geom::Shape S>
  void fill(ambrel::types::Fill, const ambrel::geom::Affine& t, ambrel::types::PaintRef paint,
            std::optional<ambrel::geom::Affine> brush, const S& shape) {
    Op& op = add(Op::Kind::Fill, t, owned(paint));
    op.shape = ambrel::geom::to_path(shape, 0.1);
    // Stays empty when the caller passed no brush transform, so a test must check before
    // dereferencing it.
    op.brush_transform = brush;
  }
  template <ambrel::geom::Shape S>
  void stroke(const ambrel::types::Stroke& style, const ambrel::geom::Affine& t, ambrel::types::PaintRef paint,
              std::optional<ambrel::geom::Affine> brush, const S& shape) {
    Op& op = add(Op::Kind::Stroke, t, owned(paint));
    op.shape = ambrel::geom::to_path(shape, 0.1);
    op.brush_transform = brush;
    op.stroke_style = style;
  }
  // Keeps size, transform, paint and glyphs; shape and brush_transform stay unset. The glyphs are
  // copied because the span only borrows them.
  void draw_glyphs(const ambrel::types::FontData&, float size, bool, std::span<const ambrel::types::NormalizedCoord>,
                   ambrel::types::StyleRef, ambrel::types::PaintRef paint, float, const ambrel::geom::Affine& t,
                   std::optional<ambrel::geom::Affine>, std::span<const ambrel::types::Glyph> glyphs) {
    Op& op = add(Op::Kind::Glyphs, t, owned(paint));
    op.font_size = size;
    op.glyphs.assign(glyphs.begin(), glyphs.end());
  }
  // Records nothing, so a shadow does not change the number of ops.
  void draw_box_shadow(const ambrel::geom::Affine&, const ambrel::geom::Rect&, const ambrel::types::Color&, double,
                       double) {}

 private:
  // The returned reference points into ops and holds only until the next add, which may reallocate
  // the vector; callers finish their op before recording another.
  Op& add(Op::Kind kind, const ambrel::geom::Affine& t, ambrel::types::Paint paint) {
    Op& op = ops.emplace_back();
    op.kind = kind;
    op.transform = t;
    op.paint = std::move(paint);
    return op;
  }
  static ambrel::types::Paint paint_none() { return ambrel::types::Color{}; }
  // Copies the paint behind the reference, so the op stays valid after the drawing call returns.
  // Custom is the last case left once solid, gradient and image are ruled out.
  static ambrel::types::Paint owned(ambrel::types::PaintRef p) {
    if (p.solid()) return *p.solid();
    if (p.gradient()) return *p.gradient();
    if (p.image()) return *p.image();
    return *p.custom();
  }
};

}  // namespace ambrel_svg_test
