#pragma once

// Draws a parsed SVG render tree into a scene (`ambrel::PaintScene`).
//
// `render_svg_tree_with(scene, tree, transform, error_handler)` draws the tree's canvas under
// `transform` (the tree's canvas, sized `tree.size()`, mapped into the scene's device pixels).
// Groups become layers (their clip path's first path, or the transformed layer box when only
// their opacity or blend mode asks for one); paths become fills and strokes in their paint order;
// raster images are decoded and filled as image brushes; nested SVG images are drawn as groups;
// text becomes glyph runs when it is plain coloured fills, otherwise its outline paths. Masks and
// filters are not drawn. A node that cannot be drawn (an undecodable image, a pattern paint) is
// handed to the error handler, which by default covers its bounding box in translucent red.

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "ambrel/paint_scene.h"
#include "ambrel_svg/util.h"
#include "svg_tree/tree.h"

namespace ambrel_svg {

// Half-transparent red, for nodes that cannot be drawn.
inline constexpr ambrel::types::Color error_color{1.0f, 0.0f, 0.0f, 0.5f};

// The default error handler: fills the node's bounding box with the error colour. `canvas` maps
// the tree's canvas (where the box is) into the scene, so the box lands over the node.
struct ErrorBoxHandler {
  template <ambrel::PaintScene Scene>
  void operator()(Scene& scene, const svg_tree::Node& node, const ambrel::geom::Affine& canvas) const {
    const svg_tree::Rect b = node.abs_bounding_box();
    scene.fill(ambrel::types::Fill::NonZero, canvas, error_color, std::nullopt,
               ambrel::geom::Rect{b.left, b.top, b.right, b.bottom});
  }
};

template <class H, class Scene>
concept ErrorHandler = requires(const H& handler, Scene& scene, const svg_tree::Node& node,
                                const ambrel::geom::Affine& canvas) { handler(scene, node, canvas); };

// Face id to font data, filled while drawing text and dropped with the call.
using FontCache = std::unordered_map<svg_tree::FaceId, std::optional<ambrel::types::FontData>>;

namespace render {

using ambrel::geom::Affine;

[[nodiscard]] inline ambrel::types::BlendMode blend_of(svg_tree::BlendMode mode) {
  return {ambrel::types::Mix(std::uint8_t(mode)), ambrel::types::Compose::SrcOver};
}

template <ambrel::PaintScene Scene, class Handler>
void fill(Scene& scene, const svg_tree::Path& path, const Affine& transform, const util::PathOutline& outline,
          const svg_tree::Node& node, const Affine& canvas, const Handler& on_error) {
  if (!path.fill) return;
  auto brush = util::to_brush(path.fill->paint, path.fill->opacity);
  if (!brush) {
    on_error(scene, node, canvas);
    return;
  }
  const auto rule = path.fill->rule == svg_tree::FillRule::EvenOdd ? ambrel::types::Fill::EvenOdd
                                                                   : ambrel::types::Fill::NonZero;
  scene.fill(rule, transform, ambrel::types::PaintRef(brush->first), std::optional<Affine>(brush->second), outline);
}

template <ambrel::PaintScene Scene, class Handler>
void stroke(Scene& scene, const svg_tree::Path& path, const Affine& transform, const util::PathOutline& outline,
            const svg_tree::Node& node, const Affine& canvas, const Handler& on_error) {
  if (!path.stroke) return;
  auto brush = util::to_brush(path.stroke->paint, path.stroke->opacity);
  if (!brush) {
    on_error(scene, node, canvas);
    return;
  }
  scene.stroke(util::to_stroke(*path.stroke), transform, ambrel::types::PaintRef(brush->first),
               std::optional<Affine>(brush->second), outline);
}

template <ambrel::PaintScene Scene, class Handler>
void render_group(Scene& scene, const svg_tree::Group& group, const Affine& local, const Affine& global,
                  const svg_tree::FontDatabase& fontdb, FontCache& font_cache, const Handler& on_error);

namespace detail {

// Glyph runs: only for text that is all visible plain-coloured fills without strokes or lines.
[[nodiscard]] inline bool draws_as_glyphs(const svg_tree::Text& text, double scale) {
  if (scale == 0 || !std::isfinite(scale)) return false;
  for (const svg_tree::TextSpan& span : text.spans) {
    if (!span.visible || !span.fill || span.stroke || span.underline || span.overline || span.line_through) return false;
    if (!std::holds_alternative<svg_tree::Color>(span.fill->paint)) return false;
  }
  return true;
}

[[nodiscard]] inline const std::optional<ambrel::types::FontData>& font_of(const svg_tree::FontDatabase& fontdb,
                                                                          FontCache& cache, svg_tree::FaceId id) {
  auto it = cache.find(id);
  if (it != cache.end()) return it->second;
  std::optional<ambrel::types::FontData> font;
  if (auto data = fontdb.face_data(id)) {
    font = ambrel::types::FontData{ambrel::types::Blob(data->bytes, std::span<const std::uint8_t>(*data->bytes)),
                                   data->index};
  }
  return cache.emplace(id, std::move(font)).first->second;
}

template <ambrel::PaintScene Scene>
void draw_glyph_runs(Scene& scene, const svg_tree::Text& text, const Affine& u, double scale,
                     const svg_tree::FontDatabase& fontdb, FontCache& cache) {
  std::vector<ambrel::types::Glyph> glyphs;
  for (const svg_tree::TextSpan& span : text.spans) {
    const svg_tree::Color c = std::get<svg_tree::Color>(span.fill->paint);
    const double alpha = std::clamp(std::round(double(span.fill->opacity) * 255.0), 0.0, 255.0);
    const ambrel::types::Color color{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, float(alpha / 255.0)};
    std::size_t i = 0;
    while (i < span.glyphs.size()) {
      const svg_tree::FaceId face = span.glyphs[i].face;
      glyphs.clear();
      for (; i < span.glyphs.size() && span.glyphs[i].face == face; ++i) {
        const svg_tree::Transform& t = span.glyphs[i].transform;
        const ambrel::geom::Point p = u * ambrel::geom::Point{t.e, t.f};
        glyphs.push_back({span.glyphs[i].glyph_id, float(p.x), float(p.y)});
      }
      const auto& font = font_of(fontdb, cache, face);
      if (!font) continue;  // no data for the face: the run is skipped
      scene.draw_glyphs(*font, float(span.font_size * scale), false, std::span<const ambrel::types::NormalizedCoord>{},
                        ambrel::types::StyleRef(ambrel::types::Fill::NonZero), ambrel::types::PaintRef(color), 1.0f,
                        Affine{}, std::optional<Affine>{}, std::span<const ambrel::types::Glyph>(glyphs));
    }
  }
}

}  // namespace detail

// Draws the group's children. `local` maps the tree's canvas (the children's absolute transforms)
// into the space `global` maps into the scene: identity for the tree's own root, the image's
// placement for a nested SVG image and the text's transform for a text's outline group.
template <ambrel::PaintScene Scene, class Handler>
void render_group(Scene& scene, const svg_tree::Group& group, const Affine& local, const Affine& global,
                  const svg_tree::FontDatabase& fontdb, FontCache& font_cache, const Handler& on_error) {
  const Affine canvas = global * local;
  for (const svg_tree::Node& node : group.children) {
    if (const svg_tree::Group* child = node.group()) {
      const Affine t = local * util::to_affine(child->abs_transform);
      const ambrel::types::BlendMode blend = blend_of(child->blend_mode);
      const float alpha = child->opacity;
      bool pushed = false;
      const svg_tree::Path* clip = nullptr;
      if (child->clip_path && !child->clip_path->root.children.empty()) clip = child->clip_path->root.children.front().path();
      if (clip) {
        scene.push_layer(blend, alpha, global * t, util::PathOutline(clip->data));
        pushed = true;
      } else if (alpha < 1 || child->blend_mode != svg_tree::BlendMode::Normal) {
        const svg_tree::Rect& b = child->layer_bounding_box;
        const ambrel::geom::Rect box = ambrel::geom::Rect{b.left, b.top, b.right, b.bottom}.abs();
        scene.push_layer(blend, alpha, Affine{}, (global * t).transform_rect_bbox(box));
        pushed = true;
      }
      // Children carry absolute transforms: they are drawn with this group's own local transform.
      render_group(scene, *child, local, global, fontdb, font_cache, on_error);
      if (pushed) scene.pop_layer();
    } else if (const svg_tree::Path* path = node.path()) {
      if (!path->visible) continue;
      const Affine transform = global * local * util::to_affine(path->abs_transform);
      const util::PathOutline outline(path->data);
      if (path->paint_order == svg_tree::PaintOrder::StrokeAndFill) {
        stroke(scene, *path, transform, outline, node, canvas, on_error);
        fill(scene, *path, transform, outline, node, canvas, on_error);
      } else {
        fill(scene, *path, transform, outline, node, canvas, on_error);
        stroke(scene, *path, transform, outline, node, canvas, on_error);
      }
    } else if (const svg_tree::Image* image = node.image()) {
      if (!image->visible) continue;
      const Affine t = local * util::to_affine(image->abs_transform);
      if (const auto* nested = std::get_if<std::shared_ptr<const svg_tree::Tree>>(&image->kind)) {
        if (*nested) render_group(scene, (*nested)->root(), t, global, (*nested)->fontdb(), font_cache, on_error);
        continue;
      }
      const auto decoded = util::decoded_image(std::get<svg_tree::RasterImage>(image->kind));
      if (!*decoded) {
        on_error(scene, node, canvas);
        continue;
      }
      const ambrel::types::ImageBrush& brush = **decoded;
      scene.fill(ambrel::types::Fill::NonZero, global * t, ambrel::types::PaintRef(brush), std::optional<Affine>{},
                 ambrel::geom::Rect{0, 0, double(brush.image.width), double(brush.image.height)});
    } else if (const svg_tree::Text* text = node.text()) {
      const Affine t = local * util::to_affine(text->abs_transform);
      const Affine u = global * t;
      const auto& m = u.coeffs();
      const double s = std::sqrt(m[0] * m[0] + m[1] * m[1]);
      if (detail::draws_as_glyphs(*text, s)) {
        detail::draw_glyph_runs(scene, *text, u, s, fontdb, font_cache);
      } else {
        render_group(scene, text->flattened, t, global, fontdb, font_cache, on_error);
      }
    }
  }
}

}  // namespace render

// Draws the tree with `transform` as the global transform; the font cache lives for this call.
template <ambrel::PaintScene Scene, class Handler = ErrorBoxHandler>
void render_svg_tree_with(Scene& scene, const svg_tree::Tree& tree, const ambrel::geom::Affine& transform,
                          const Handler& on_error = {}) {
  FontCache font_cache;
  render::render_group(scene, tree.root(), ambrel::geom::Affine{}, transform, tree.fontdb(), font_cache, on_error);
}

}  // namespace ambrel_svg
