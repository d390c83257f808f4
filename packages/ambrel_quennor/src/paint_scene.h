#pragma once

// The scene interface on the immediate-mode vector context. Each scene operation becomes a short
// sequence of context operations; paints become the context's paints; images and custom paints
// become GPU textures, cached across frames in the window renderer's maps. Fills, strokes and glyph
// runs are counted and timed for the window renderer's statistics line.
//
// Layers clip to the bounding box of their clip shape in device pixels (nested clips intersect);
// a layer's alpha multiplies the enclosing ones and applies to each later draw on its own. Blend
// modes, end caps, variation coordinates and glyph transforms are not honoured; hinted glyph runs
// are fitted to the pixel grid vertically. Gradients draw all their stops and spreads (see
// gradient.h); glyph runs take a gradient's first colour. Strokes are dashed by their pattern (an
// odd number of lengths repeated once), widths and dashes scaled by the transform's average scale.
// Box shadows are the Gaussian blur of their rounded rectangle (see box_shadow.h); one without
// blur is the rectangle with its edge feathered over a pixel.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ambrel/paint_scene.h"
#include "ambrel_quennor/box_shadow.h"
#include "ambrel_quennor/caches.h"
#include "ambrel_quennor/convert.h"
#include "ambrel_quennor/gradient.h"
#include "quenna/context.h"
#include "quennor/renderer.h"

namespace ambrel_quennor::paint_scene {

using Duration = std::chrono::nanoseconds;

// An image paint and the rectangle it covers (a fitted custom paint).
struct CustomImagePaint {
  quenna::context::Paint paint;
  ambrel::geom::Rect destination;
};

// Bytes 0 and 2 of every whole 4-byte pixel swapped; a trailing partial pixel copied as it is.
[[nodiscard]] std::vector<std::uint8_t> bgra_to_rgba(std::span<const std::uint8_t> bytes);

// The texture of a custom paint record fitted into its size, or none.
[[nodiscard]] std::optional<CustomImagePaint> custom_paint_to_quenna(quennor::nvgimpl::RendererCtx& renderer,
                                                                     CustomTextures& custom_textures,
                                                                     const ambrel::types::CustomPaint& record);

// The context's font id of the font, registered with a copy of its bytes on first use, or none
// when the font cannot be read.
[[nodiscard]] std::optional<std::size_t> get_or_register_font(quenna::context::Context& context,
                                                              FontRegistry& font_registry,
                                                              const ambrel::types::FontData& font);

class QuennorScenePainter {
 public:
  QuennorScenePainter(quenna::context::Context& context, quennor::nvgimpl::RendererCtx& renderer,
                      FontRegistry& font_registry, CustomTextures& custom_textures, ImageTextures& image_textures,
                      box_shadow::ShadowTextures& shadow_textures, gradient::RampTextures& ramp_textures, bool log)
      : context(context),
        renderer(renderer),
        font_registry(font_registry),
        custom_textures(custom_textures),
        image_textures(image_textures),
        shadow_textures(shadow_textures),
        log(log),
        gradients_(ramp_textures, renderer) {}

  template <ambrel::geom::Shape S>
  void push_layer(const ambrel::types::BlendMode& /*blend*/, float alpha, const ambrel::geom::Affine& transform,
                  const S& clip) {
    open_layer(alpha, transform, clip.bounding_box());
  }
  template <ambrel::geom::Shape S>
  void push_clip_layer(const ambrel::geom::Affine& transform, const S& clip) {
    open_layer(std::nullopt, transform, clip.bounding_box());
  }
  void pop_layer();

  template <ambrel::geom::Shape S>
  void fill(ambrel::types::Fill rule, const ambrel::geom::Affine& transform, ambrel::types::PaintRef paint,
            std::optional<ambrel::geom::Affine> brush_transform, const S& shape) {
    const std::optional<FillPaint> resolved = resolve_fill_paint(paint, transform, brush_transform);
    begin_draw(transform);
    context.set_fill_paint(resolved ? resolved->paint : transparent());
    if (resolved && resolved->destination) {
      convert::build_quenna_path(context, *resolved->destination);
    } else {
      convert::build_quenna_path(context, shape);
    }
    finish_fill(rule == ambrel::types::Fill::EvenOdd ? quenna::context::FillRule::EvenOdd
                                                     : quenna::context::FillRule::NonZero);
  }

  template <ambrel::geom::Shape S>
  void stroke(const ambrel::types::Stroke& style, const ambrel::geom::Affine& transform,
              ambrel::types::PaintRef paint, std::optional<ambrel::geom::Affine> brush_transform, const S& shape) {
    begin_draw(transform);
    apply_stroke_style(style);
    const std::optional<FillPaint> resolved = resolve_fill_paint(paint, transform, brush_transform);
    context.set_stroke_paint(resolved ? resolved->paint : transparent());
    convert::build_quenna_path(context, shape);
    finish_stroke();
  }

  void draw_glyphs(const ambrel::types::FontData& font, float font_size, bool hint,
                   std::span<const ambrel::types::NormalizedCoord> coords, ambrel::types::StyleRef style,
                   ambrel::types::PaintRef brush, float brush_alpha, const ambrel::geom::Affine& transform,
                   std::optional<ambrel::geom::Affine> glyph_transform, std::span<const ambrel::types::Glyph> glyphs);

  void draw_box_shadow(const ambrel::geom::Affine& transform, const ambrel::geom::Rect& rect,
                       const ambrel::types::Color& color, double radius, double std_dev);

  // The context's paint for a scene paint (a custom paint resolves to its fitted texture).
  [[nodiscard]] quenna::context::Paint convert_paint(ambrel::types::PaintRef paint);

  Duration fill_time{0};
  Duration stroke_time{0};
  Duration glyph_time{0};
  quenna::context::Context& context;
  quennor::nvgimpl::RendererCtx& renderer;
  FontRegistry& font_registry;
  CustomTextures& custom_textures;
  ImageTextures& image_textures;
  box_shadow::ShadowTextures& shadow_textures;
  std::uint32_t layer_depth = 0;
  std::uint32_t fills = 0;
  std::uint32_t strokes = 0;
  std::uint32_t glyph_runs = 0;
  std::uint32_t glyphs = 0;
  bool log = false;

 private:
  struct FillPaint {
    quenna::context::Paint paint;
    std::optional<ambrel::geom::Rect> destination;  // a custom paint fills this instead of the shape
  };
  [[nodiscard]] static quenna::context::Paint transparent();
  // The paint of a fill or stroke drawn with `transform`.
  [[nodiscard]] std::optional<FillPaint> resolve_fill_paint(ambrel::types::PaintRef paint,
                                                            const ambrel::geom::Affine& transform,
                                                            const std::optional<ambrel::geom::Affine>& brush);
  [[nodiscard]] std::optional<quenna::context::Paint> image_paint(const ambrel::types::ImageBrush& brush);
  void open_layer(std::optional<float> alpha, const ambrel::geom::Affine& transform, const ambrel::geom::Rect& bounds);
  void begin_draw(const ambrel::geom::Affine& transform);
  void apply_stroke_style(const ambrel::types::Stroke& style);
  void finish_fill(quenna::context::FillRule rule);
  void finish_stroke();
  [[nodiscard]] std::optional<quenna::context::ImageId> shadow_texture(const box_shadow::ShadowShape& shape);
  // The part of a rectangle (in the space of `transform`) inside the current scissor, none when it
  // lies outside; the whole rectangle when the scissor or the transform turns.
  [[nodiscard]] std::optional<ambrel::geom::Rect> within_scissor(const ambrel::geom::Affine& transform,
                                                                 const ambrel::geom::Rect& rect) const;
  void draw_feathered_shadow(const ambrel::geom::Rect& rect, const ambrel::types::Color& color, double radius,
                             double std_dev);

  std::vector<quenna::context::GlyphPosition> glyph_scratch_;  // reused by every glyph run of the frame
  gradient::GradientPainter gradients_;
  std::vector<float> dash_scratch_;                            // and by every stroke's dashes
};

static_assert(ambrel::PaintScene<QuennorScenePainter>);

}  // namespace ambrel_quennor::paint_scene
