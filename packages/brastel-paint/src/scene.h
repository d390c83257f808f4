#pragma once

// The scene the document painter draws into. Callers hand the painter any scene of the scene
// interface (`ambrel::PaintScene`); the painter wraps it once per paint in `SceneAdapter` and draws
// through this one type, so its drawing steps are compiled once instead of once per scene type. The
// wrapper is itself a `PaintScene`, so code that is generic over the scene (the SVG renderer) can
// draw into it too.

#include <optional>
#include <span>
#include <type_traits>
#include <variant>

#include "ambrel/paint_scene.h"

namespace brastel_paint {

namespace geom = ambrel::geom;
namespace types = ambrel::types;

// Any other shape of the scene interface (an SVG path read in place, say), borrowed with the
// functions that walk its elements and measure it: it is not copied into a path of its own.
class BorrowedShape {
 public:
  template <geom::Shape S>
  explicit BorrowedShape(const S& shape)
      : shape_(&shape),
        bounds_([](const void* s) { return static_cast<const S*>(s)->bounding_box(); }),
        walk_([](const void* s, double tolerance, Sink sink) {
          static_cast<const S*>(s)->for_each_path_element(tolerance,
                                                          [&](const geom::PathEl& el) { sink.emit(sink.target, el); });
        }) {}

  [[nodiscard]] geom::Rect bounding_box() const { return bounds_(shape_); }
  template <class F>
  void for_each_path_element(double tolerance, F&& f) const {
    using Target = std::remove_reference_t<F>;
    walk_(shape_, tolerance,
          Sink{const_cast<void*>(static_cast<const void*>(&f)),
               [](void* target, const geom::PathEl& el) { (*static_cast<Target*>(target))(el); }});
  }

 private:
  struct Sink {
    void* target;
    void (*emit)(void*, const geom::PathEl&);
  };
  const void* shape_;
  geom::Rect (*bounds_)(const void*);
  void (*walk_)(const void*, double, Sink);
};

// A borrowed shape of one of the scene's shape kinds, or any other as a BorrowedShape.
using ShapeRef = std::variant<const geom::Rect*, const geom::RoundedRect*, const geom::Circle*,
                              const geom::BezPath*, const geom::Line*, const BorrowedShape*>;

class Scene {
 public:
  virtual ~Scene() = default;

  virtual void push_layer_shape(const types::BlendMode& blend, float alpha, const geom::Affine& transform,
                                ShapeRef clip) = 0;
  virtual void push_clip_layer_shape(const geom::Affine& transform, ShapeRef clip) = 0;
  virtual void pop_layer() = 0;
  // A line has no inside: filling one draws nothing.
  virtual void fill_shape(types::Fill rule, const geom::Affine& transform, types::PaintRef paint,
                          std::optional<geom::Affine> brush_transform, ShapeRef shape) = 0;
  virtual void stroke_shape(const types::Stroke& style, const geom::Affine& transform, types::PaintRef paint,
                            std::optional<geom::Affine> brush_transform, ShapeRef shape) = 0;
  virtual void draw_glyphs(const types::FontData& font, float font_size, bool hint,
                           std::span<const types::NormalizedCoord> coords, types::StyleRef style,
                           types::PaintRef brush, float brush_alpha, const geom::Affine& transform,
                           std::optional<geom::Affine> glyph_transform, std::span<const types::Glyph> glyphs) = 0;
  virtual void draw_box_shadow(const geom::Affine& transform, const geom::Rect& rect, const types::Color& color,
                               double radius, double std_dev) = 0;

  // The scene interface's own spelling, for code generic over the scene.
  template <geom::Shape S>
  void push_layer(const types::BlendMode& blend, float alpha, const geom::Affine& transform, const S& clip) {
    with_ref(clip, [&](ShapeRef ref) { push_layer_shape(blend, alpha, transform, ref); });
  }
  template <geom::Shape S>
  void push_clip_layer(const geom::Affine& transform, const S& clip) {
    with_ref(clip, [&](ShapeRef ref) { push_clip_layer_shape(transform, ref); });
  }
  template <geom::Shape S>
  void fill(types::Fill rule, const geom::Affine& transform, types::PaintRef paint,
            std::optional<geom::Affine> brush_transform, const S& shape) {
    with_ref(shape, [&](ShapeRef ref) { fill_shape(rule, transform, paint, brush_transform, ref); });
  }
  template <geom::Shape S>
  void stroke(const types::Stroke& style, const geom::Affine& transform, types::PaintRef paint,
              std::optional<geom::Affine> brush_transform, const S& shape) {
    with_ref(shape, [&](ShapeRef ref) { stroke_shape(style, transform, paint, brush_transform, ref); });
  }

 private:
  template <class S, class F>
  static void with_ref(const S& shape, F&& f) {
    if constexpr (std::is_constructible_v<ShapeRef, const S*>) {
      f(ShapeRef(&shape));
    } else {
      const BorrowedShape borrowed(shape);
      f(ShapeRef(&borrowed));
    }
  }
};

static_assert(ambrel::PaintScene<Scene>);

// Any scene of the scene interface seen as a `Scene`.
template <ambrel::PaintScene S>
class SceneAdapter final : public Scene {
 public:
  explicit SceneAdapter(S& scene) : scene_(scene) {}

  void push_layer_shape(const types::BlendMode& blend, float alpha, const geom::Affine& transform,
                        ShapeRef clip) override {
    std::visit([&](const auto* c) { clip_layer(*c, [&](const auto& shape) {
                   scene_.push_layer(blend, alpha, transform, shape);
                 }); },
               clip);
  }
  void push_clip_layer_shape(const geom::Affine& transform, ShapeRef clip) override {
    std::visit([&](const auto* c) { clip_layer(*c, [&](const auto& shape) { scene_.push_clip_layer(transform, shape); }); },
               clip);
  }
  void pop_layer() override { scene_.pop_layer(); }
  void fill_shape(types::Fill rule, const geom::Affine& transform, types::PaintRef paint,
                  std::optional<geom::Affine> brush_transform, ShapeRef shape) override {
    std::visit(
        [&](const auto* s) {
          using T = std::remove_cvref_t<decltype(*s)>;
          if constexpr (!std::is_same_v<T, geom::Line>) scene_.fill(rule, transform, paint, brush_transform, *s);
        },
        shape);
  }
  void stroke_shape(const types::Stroke& style, const geom::Affine& transform, types::PaintRef paint,
                    std::optional<geom::Affine> brush_transform, ShapeRef shape) override {
    std::visit([&](const auto* s) { scene_.stroke(style, transform, paint, brush_transform, *s); }, shape);
  }
  void draw_glyphs(const types::FontData& font, float font_size, bool hint,
                   std::span<const types::NormalizedCoord> coords, types::StyleRef style, types::PaintRef brush,
                   float brush_alpha, const geom::Affine& transform, std::optional<geom::Affine> glyph_transform,
                   std::span<const types::Glyph> glyphs) override {
    scene_.draw_glyphs(font, font_size, hint, coords, style, brush, brush_alpha, transform, glyph_transform, glyphs);
  }
  void draw_box_shadow(const geom::Affine& transform, const geom::Rect& rect, const types::Color& color,
                       double radius, double std_dev) override {
    scene_.draw_box_shadow(transform, rect, color, radius, std_dev);
  }

 private:
  // A line clips to its bounding box, as the scene clips every shape.
  template <class T, class F>
  static void clip_layer(const T& clip, F&& push) {
    if constexpr (std::is_same_v<T, geom::Line>) {
      push(clip.bounding_box());
    } else {
      push(clip);
    }
  }
  S& scene_;
};

}  // namespace brastel_paint
