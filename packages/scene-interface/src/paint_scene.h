#pragma once

// The scene interface: the contract between the code that decides what to draw (the document
// painter, the SVG renderer) and the back end that draws it. Callers are generic over the scene
// type and call it directly. Every operation's transform maps its geometry into the scene's device
// space (physical pixels) and is absolute: layers do not change the transform of later calls.
//
// Calling rules both sides rely on:
// - Layers nest; each push is matched by one pop in reverse order. A pop without an open layer
//   does nothing.
// - The scene keeps no shape, paint or glyph after the call returns. Across calls and frames an
//   image is recognised by its blob id and a font by the address of its bytes (and its face index),
//   so the caller keeps a font's bytes alive and in place while it uses the font.

#include <concepts>
#include <optional>
#include <span>

#include "ambrel/affine.h"
#include "ambrel/bez_path.h"
#include "ambrel/circle.h"
#include "ambrel/glyph.h"
#include "ambrel/line.h"
#include "ambrel/rect.h"
#include "ambrel/rounded_rect.h"
#include "ambrel/shape.h"
#include "ambrel/types.h"

namespace ambrel {

// The operations of a scene for one shape type.
template <class Scene, class S>
concept PaintSceneShape = geom::Shape<S> && requires(Scene& scene, const S& shape, const geom::Affine& transform,
                                                     types::PaintRef paint, std::optional<geom::Affine> brush,
                                                     const types::Stroke& style, types::BlendMode blend) {
  scene.push_layer(blend, 1.0f, transform, shape);
  scene.push_clip_layer(transform, shape);
  scene.fill(types::Fill::NonZero, transform, paint, brush, shape);
  scene.stroke(style, transform, paint, brush, shape);
};

template <class Scene>
concept PaintScene =
    PaintSceneShape<Scene, geom::Rect> && PaintSceneShape<Scene, geom::RoundedRect> &&
    PaintSceneShape<Scene, geom::Circle> && PaintSceneShape<Scene, geom::BezPath> &&
    requires(Scene& scene, const geom::Affine& transform, const geom::Line& line, types::PaintRef paint,
             const types::Stroke& style, const types::FontData& font, std::span<const types::NormalizedCoord> coords,
             std::span<const types::Glyph> glyphs, const geom::Rect& rect, const types::Color& color) {
      scene.pop_layer();
      scene.stroke(style, transform, paint, std::optional<geom::Affine>{}, line);
      scene.draw_glyphs(font, 16.0f, true, coords, types::StyleRef(types::Fill::NonZero), paint, 1.0f, transform,
                        std::optional<geom::Affine>{}, glyphs);
      scene.draw_box_shadow(transform, rect, color, 0.0, 0.0);
    };

}  // namespace ambrel
