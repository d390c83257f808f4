#include "brastel_paint/text/text.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "brastel_paint/render/render.h"
#include "cressa/property.h"
#include "cressa/values/text.h"
#include "kestrin_common/fatal.h"

namespace brastel_paint::text {

namespace {

types::FontData font_of(const pelvar::GlyphRun& run) {
  // The bytes stay with the layout for the whole paint; the scene recognises a font by their address.
  return types::FontData{types::Blob(nullptr, run.font.blob.bytes()), run.font.index};
}

// The transform moved so that the baseline lands on a whole device pixel row, as browsers place
// text: hinted horizontal strokes and the tops of capitals then fill whole rows instead of
// smearing over two. A turned or skewed transform has no rows to align to and is kept.
geom::Affine on_pixel_row(const geom::Affine& transform, double baseline) {
  const auto& c = transform.coeffs();
  if (c[1] != 0 || c[2] != 0) return transform;
  const double y = c[3] * baseline + c[5];
  if (!std::isfinite(y)) return transform;
  return transform.then_translate({0, std::round(y) - y});
}

void draw_run(Scene& scene, const pelvar::GlyphRun& run, const geom::Affine& transform, const types::Color& color,
              std::vector<types::Glyph>& glyphs) {
  if (run.glyphs.empty()) return;
  glyphs.clear();
  for (const pelvar::Glyph& g : run.glyphs) glyphs.push_back({g.id, run.offset + g.x, run.baseline + g.y});
  std::optional<geom::Affine> glyph_transform;
  if (run.synthetic_skew_degrees != 0) {
    const float angle = static_cast<float>(run.synthetic_skew_degrees) * (std::numbers::pi_v<float> / 180.0f);
    glyph_transform = geom::Affine::skew(std::tan(angle), 0);
  }
  scene.draw_glyphs(font_of(run), run.font_size, true, run.normalized_coords, types::StyleRef(types::Fill::NonZero),
                    color, 1.0f, transform, glyph_transform, glyphs);
}

void decoration(Scene& scene, const pelvar::GlyphRun& run, float offset, float thickness, const geom::Affine& transform,
                const types::Color& color) {
  const double y = run.baseline - offset + thickness / 2.0;
  scene.stroke(render::plain_stroke(thickness), transform, color, std::nullopt,
               geom::Line{{run.offset, y}, {run.offset + run.advance, y}});
}

// The glyphs of one run in the scene's form; kept between runs so that a frame allocates them once.
std::vector<types::Glyph>& glyph_scratch() {
  thread_local std::vector<types::Glyph> glyphs;
  return glyphs;
}

}  // namespace

void paint_text_layout(Scene& scene, const pelvar::Layout& layout, const geom::Affine& transform,
                       const types::Color& color) {
  std::vector<types::Glyph>& glyphs = glyph_scratch();
  for (const pelvar::Line& line : layout.lines()) {
    for (const pelvar::LineItem& item : line.items) {
      if (const auto* run = std::get_if<pelvar::GlyphRun>(&item)) {
        draw_run(scene, *run, on_pixel_row(transform, run->baseline), color, glyphs);
      }
    }
  }
}

void stroke_text(Scene& scene, std::span<const pelvar::Line> lines, const brastel_dom::document::BaseDocument& document,
                 const geom::Affine& transform) {
  std::vector<types::Glyph>& glyphs = glyph_scratch();
  for (const pelvar::Line& line : lines) {
    for (const pelvar::LineItem& item : line.items) {
      const auto* run = std::get_if<pelvar::GlyphRun>(&item);
      if (run == nullptr || run->glyphs.empty()) continue;
      const brastel_dom::node::Node* node = document.get_node(brastel_traits::NodeId{run->brush.id});
      if (node == nullptr) kestrin_common::fatal("invalid key");
      // Borrowed, not shared: the document does not change during the paint.
      const ::cressa::ElementStyleData* data = node->cressa_element_data.get();
      const ::cressa::ComputedStyle* style = data != nullptr ? data->primary.get() : nullptr;
      if (style == nullptr) kestrin_common::fatal("text run coloured by a node without a computed style");
      const types::Color color = render::as_srgb_color(style->color());
      const auto& explicit_decoration = style->get(::cressa::PropertyId::TextDecorationColor);
      const ::cressa::Color* decoration_color = std::get_if<::cressa::Color>(&explicit_decoration);
      const types::Color line_color = decoration_color != nullptr && !decoration_color->current_color
                                          ? render::as_srgb_color(*decoration_color)
                                          : color;
      // Decorations move with their text.
      const geom::Affine on_row = on_pixel_row(transform, run->baseline);
      draw_run(scene, *run, on_row, color, glyphs);
      const std::int32_t lines_wanted = style->text_decoration_line();
      if (lines_wanted & ::cressa::kUnderline) {
        decoration(scene, *run, run->underline_offset, run->underline_size, on_row, line_color);
      }
      if (lines_wanted & ::cressa::kLineThrough) {
        decoration(scene, *run, run->strikethrough_offset, run->strikethrough_size, on_row, line_color);
      }
    }
  }
}

}  // namespace brastel_paint::text
