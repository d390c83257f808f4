// The content of an element: replaced images and SVG, canvases, nested documents, inline text with
// its selection, and list markers.

#include <cmath>

#include "brastel_dom/layout/inline.h"
#include "brastel_paint/render/steps.h"
#include "brastel_paint/sizing.h"
#include "brastel_paint/svg.h"
#include "brastel_paint/text/text.h"
#include "cressa/property.h"
#include "kestrin_common/fatal.h"
#include "pelvar/cursor.h"

namespace brastel_paint::render {

namespace {

using ::cressa::Keyword;
using ::cressa::PropertyId;
namespace special = brastel_dom::node::special;

// Opaque, so it must be painted before the text; draw_inline_layout does so.
const types::Color selection_color = types::Color::rgba8(180, 213, 255);

// The content box's size truncated to whole device pixels.
std::pair<double, double> content_box_pixels(const ElementCx& cx) {
  // The frame is in device pixels, so no scale is applied. A width of 99.8 gives 99, and a
  // negative or NaN size gives 0.
  const geom::Rect& c = cx.frame.content_box();
  const auto whole = [](double v) { return v > 0 ? std::trunc(v) : 0.0; };
  return {whole(c.width()), whole(c.height())};
}

// object-position resolved against the free space (CSS pixels).
geom::Vec2 object_offset(const ElementCx& cx, double free_x, double free_y) {
  // The free space is negative when the object is larger than the box, and a percentage then moves
  // it out past the box's start edge. A missing component centres the object, and a value that is
  // no length or percentage counts as 0. With 40 free, 25% gives 10.
  const std::vector<::cressa::Value>& xy = ::cressa::list_items(cx.style->get(PropertyId::ObjectPosition));
  const auto axis = [&](std::size_t i, double basis) {
    if (i >= xy.size()) return 0.5 * basis;
    const auto* lp = std::get_if<::cressa::LengthPercentage>(&xy[i]);
    return lp ? static_cast<double>(lp->resolve(static_cast<float>(basis))) : 0.0;
  };
  return {axis(0, free_x), axis(1, free_y)};
}

// The byte offset where the cluster holding `offset` starts, or the text's end past the last one.
std::size_t cluster_start(const pelvar::Layout& layout, std::size_t offset, std::size_t text_length) {
  // An offset inside a cluster moves back to its start: in the UTF-8 text "aéb", offset 2 lies
  // within the two bytes of "é" and becomes 1. A selection ending there therefore leaves the "é"
  // out.
  const std::optional<pelvar::ClusterInfo> cluster = layout.cluster_at_byte(pelvar::ByteOffset{offset});
  return cluster ? cluster->text.start : text_length;
}

}  // namespace

// Fits the image into the content box with object-fit, places it with object-position, and fills a
// rectangle of the image's own pixel size under a transform that scales it to the fitted size.
void draw_image(const ElementCx& cx, Scene& scene) {
  const auto* image = cx.element.special_as<special::Image>();
  const brastel_dom::node::RasterImageData* raster = image != nullptr ? image->image.raster() : nullptr;
  // Besides images without pixels, this keeps out zero sizes, which are divisors in the transform
  // below.
  if (raster == nullptr || raster->width == 0 || raster->height == 0 || !raster->pixels) return;
  const double iw = raster->width;
  const double ih = raster->height;
  const auto [bw, bh] = content_box_pixels(cx);
  const sizing::ObjectSize size =
      sizing::compute_object_fit(sizing::ObjectSize{iw, ih}, cx.style->keyword(PropertyId::ObjectFit), bw, bh);
  // Lengths in object-position are CSS pixels, so the free space is divided by the scale and the
  // result multiplied back. At scale 2, a box of 300 and an image of 200 leave 50 CSS pixels; 50%
  // gives 25, which is 50 device pixels.
  const geom::Vec2 offset = object_offset(cx, (bw - size.width) / cx.scale, (bh - size.height) / cx.scale);
  const geom::Point origin = cx.frame.content_box().origin() + offset * cx.scale;
  // Read from right to left: image pixels are scaled to the fitted size, moved to their place in
  // the content box, then put through the element's transform.
  const geom::Affine transform = cx.transform * geom::Affine::translate(origin.to_vec2()) *
                                 geom::Affine::scale_non_uniform(size.width / iw, size.height / ih);
  // Any image-rendering value other than auto selects the low quality.
  const types::ImageQuality quality = cx.style->keyword(PropertyId::ImageRendering) == Keyword::Auto
                                          ? types::ImageQuality::Medium
                                          : types::ImageQuality::Low;
  const types::ImageBrush brush{
      types::ImageData{types::Blob(raster->pixels, std::span<const std::uint8_t>(*raster->pixels), raster->blob_id),
                       types::ImageFormat::Rgba8, types::ImageAlphaType::Alpha, raster->width, raster->height},
      // Drawn once: its edges are not blended with the opposite ones when it is scaled.
      types::ImageSampler{types::Extend::Pad, types::Extend::Pad, quality, 1.0f}};
  scene.fill(types::Fill::NonZero, transform, brush, std::nullopt, geom::Rect{0, 0, iw, ih});
}

void draw_svg(const ElementCx& cx, Scene& scene) {
  if (!cx.svg) return;
  const svg::SvgSize own = svg::tree_size(*cx.svg);
  // Written as a negated comparison so that NaN is rejected as well as zero and negative sizes;
  // both values are divisors below.
  if (!(own.width > 0) || !(own.height > 0)) return;
  const auto [bw, bh] = content_box_pixels(cx);
  // An SVG image is always contained, whatever object-fit asks.
  const sizing::ObjectSize size =
      sizing::compute_object_fit(sizing::ObjectSize{own.width, own.height}, Keyword::Contain, bw, bh);
  const geom::Vec2 offset = object_offset(cx, (bw - size.width) / cx.scale, (bh - size.height) / cx.scale);
  const geom::Point origin = cx.frame.content_box().origin() + offset * cx.scale;
  const geom::Affine transform = cx.transform.with_translation({0, 0})
                                     .pre_scale_non_uniform(size.width / own.width, size.height / own.height)
                                     .with_translation(cx.transform.translation() + origin.to_vec2());
  svg::render_svg_tree_with(scene, *cx.svg, transform);
}

// Fills the content box with a custom paint that carries the canvas's source id, its size in whole
// device pixels and the scale.
void draw_canvas(const ElementCx& cx, Scene& scene) {
  const auto* canvas = cx.element.special_as<special::Canvas>();
  if (canvas == nullptr) return;
  const geom::Rect& c = cx.frame.content_box();
  // Converting a double outside the range of uint32 is undefined behaviour, hence the clamp before
  // the cast. NaN fails the comparison and gives 0.
  const auto whole = [](double v) { return v > 0 ? static_cast<std::uint32_t>(std::min(v, 4294967295.0)) : 0u; };
  const types::CustomPayload paint = types::CustomPayload::of(
      types::CustomPaint{canvas->custom_paint_source_id, whole(c.width()), whole(c.height()), cx.scale});
  scene.fill(types::Fill::NonZero, cx.transform * geom::Affine::translate(c.origin().to_vec2()), paint, std::nullopt,
             geom::Rect{0, 0, c.width(), c.height()});
}

// Paints the nested document with a painter of its own into the same scene, at the same scale,
// sized to the content box in whole device pixels.
void draw_sub_document(const ElementCx& cx, Scene& scene) {
  const auto* sub = cx.element.special_as<special::SubDocument>();
  if (sub == nullptr || !sub->document) return;
  // The guard must outlive the nested painter, which works on the document it gives access to.
  const brastel_dom::document::DocGuard guard = sub->document->inner();
  const auto [bw, bh] = content_box_pixels(cx);
  const geom::Rect& c = cx.frame.content_box();
  // The position is in CSS pixels but the content box is in device pixels, so its origin is
  // divided first: at scale 2, position 100 and x0 of 20 give 110.
  BrastelDomPainter nested(*guard, static_cast<std::uint32_t>(bw), static_cast<std::uint32_t>(bh), cx.scale,
                           cx.position.x + c.x0 / cx.scale, cx.position.y + c.y0 / cx.scale);
  nested.paint(scene);
}

namespace {

// The backgrounds and borders of the inline elements in an inline root's lines, drawn from their
// fragments and sliced where a line breaks them (CSS Backgrounds 3, box-decoration-break: slice):
// every fragment gets the background and the top and bottom borders, the one where the element
// starts its start border and the one where it ends its end border. `transform` maps the root's
// content box in device pixels.
void draw_inline_decorations(const ElementCx& cx, Scene& scene, const brastel_dom::text::TextLayout& text,
                             const geom::Affine& transform) {
  const double s = cx.scale;
  const bool rtl = text.layout.is_rtl();
  for (const brastel_dom::text::TextLayout::InlineElement& element : text.inline_elements) {
    const Node* node = cx.painter.document.get_node(element.node);
    const ::cressa::ElementStyleData* data = node != nullptr ? node->cressa_element_data.get() : nullptr;
    const ::cressa::ComputedStyle* style = data != nullptr ? data->primary.get() : nullptr;
    // Visibility and opacity come from the inline element's own style, so a hidden span in a
    // visible paragraph gets no decorations.
    if (style == nullptr || style->visibility() != Keyword::Visible || style->opacity() == 0.0f) continue;
    const types::Color background = as_srgb_color(style->resolved_color(PropertyId::BackgroundColor));
    // The widths stay in CSS pixels here and are multiplied by the scale when each band is drawn.
    const auto border = [&](::cressa::Side side) {
      return visible_border(style->border_style(side), as_srgb_color(style->border_color(side)),
                            style->border_width_au(side) / 60.0);
    };
    const std::optional<VisibleBorder> top = border(::cressa::Side::Top);
    const std::optional<VisibleBorder> right = border(::cressa::Side::Right);
    const std::optional<VisibleBorder> bottom = border(::cressa::Side::Bottom);
    const std::optional<VisibleBorder> left = border(::cressa::Side::Left);
    // With nothing to paint, the fragments need not be computed.
    if (background.a <= 0 && !top && !right && !bottom && !left) continue;
    const auto band = [&](const std::optional<VisibleBorder>& b, double x0, double y0, double x1, double y1) {
      if (b) scene.fill(types::Fill::NonZero, transform, b->color, std::nullopt, geom::Rect{x0, y0, x1, y1});
    };
    // Fragments are in CSS pixels relative to the root's content box, one for each piece of the
    // element.
    for (const brastel_dom::layout::InlineFragment& f :
         brastel_dom::layout::inline_fragments(cx.painter.document, cx.node.id, element.node)) {
      const geom::Rect box{f.x * s, f.y * s, (f.x + f.width) * s, (f.y + f.height) * s};
      if (background.a > 0) scene.fill(types::Fill::NonZero, transform, background, std::nullopt, box);
      // The start edge is on the right in right-to-left text. In left-to-right text, an element
      // broken over two lines gets its left border on the first fragment and its right border on
      // the second.
      const bool left_edge = rtl ? f.ends : f.starts;
      const bool right_edge = rtl ? f.starts : f.ends;
      // The test here is needed although band repeats it, because the arguments read the border's
      // width before band runs.
      if (top) band(top, box.x0, box.y0, box.x1, box.y0 + top->width * s);
      if (bottom) band(bottom, box.x0, box.y1 - bottom->width * s, box.x1, box.y1);
      if (left && left_edge) band(left, box.x0, box.y0, box.x0 + left->width * s, box.y1);
      if (right && right_edge) band(right, box.x1 - right->width * s, box.y0, box.x1, box.y1);
    }
  }
}

}  // namespace

// Paints an inline root from back to front: decorations of its inline elements, selection, then
// glyphs. The content offset is in CSS pixels. Nodes without the inline root flag are ignored.
void draw_inline_layout(const ElementCx& cx, Scene& scene, double content_x, double content_y) {
  if (!cx.node.flags.contains(brastel_dom::node::NodeFlags::IS_INLINE_ROOT)) return;
  if (!cx.element.inline_layout_data) {
    // The flag promises a layout, so a root without one is a broken invariant and ends in a fatal
    // error instead of being skipped.
    kestrin_common::fatal("Tried to render node marked as inline root that does not have an inline layout: " +
                          cx.node.node_debug_str());
  }
  const brastel_dom::text::TextLayout& text = *cx.element.inline_layout_data;
  const geom::Affine transform = cx.transform.then_translate({content_x * cx.scale, content_y * cx.scale});
  draw_inline_decorations(cx, scene, text, transform);
  // Only roots touched by the selection have an entry, a pair of byte offsets into the root's
  // text. Both ends are moved to cluster starts so that no cluster is highlighted in part.
  if (const auto range = cx.painter.selection_ranges.find(cx.node.id); range != cx.painter.selection_ranges.end()) {
    const std::size_t length = text.text.size();
    const std::size_t start = cluster_start(text.layout, range->second.first, length);
    const std::size_t end = cluster_start(text.layout, range->second.second, length);
    for (const auto& [rect, line] : pelvar::selection_geometry(text.layout, pelvar::ByteRange{start, end})) {
      (void)line;
      // The layout's rectangles are in device pixels already, like its glyphs, so they are not
      // multiplied by the scale as the fragments are.
      scene.fill(types::Fill::NonZero, transform, selection_color, std::nullopt,
                 geom::Rect{rect.x0, rect.y0, rect.x1, rect.y1});
    }
  }
  text::stroke_text(scene, text.layout.lines(), cx.painter.document, transform);
}

// Places an outside list marker to the left of the content and level with the first line of text.
// Items without an outside marker layout are ignored.
void draw_marker(const ElementCx& cx, Scene& scene, double content_x, double content_y) {
  if (cx.list_item == nullptr || !cx.list_item->outside_layout) return;
  const pelvar::Layout& marker = cx.list_item->outside_layout->layout;
  if (marker.lines().empty()) return;
  // Marker measurements include the layout's scale and are divided by it to get CSS pixels. The
  // fallback of 1 avoids dividing by zero.
  const double marker_scale = marker.scale() > 0 ? marker.scale() : 1.0;
  // A string marker ends with its own space, which its width counts (the line's width leaves
  // trailing white space out).
  const bool character = std::holds_alternative<char32_t>(cx.list_item->marker.value);
  const double gap = character ? 8.0 : 0.0;
  // A character marker gets a fixed gap of 8 CSS pixels: at scale 2, a width of 12 gives -(8 + 6)
  // = -14. A string marker with a full width of 30 gives -15.
  const double dx = -(gap + (character ? marker.width() : marker.full_width()) / marker_scale);
  double dy = 0;
  if (cx.element.inline_layout_data && !cx.element.inline_layout_data->layout.lines().empty()) {
    // Lines up the first baselines even if the two fonts differ: an item baseline of 32 and a
    // marker baseline of 28 at scale 2 move the marker down by 2 CSS pixels. Without a line of
    // text in the item, dy stays 0.
    dy = (cx.element.inline_layout_data->layout.lines()[0].metrics.baseline - marker.lines()[0].metrics.baseline) /
         marker_scale;
  }
  const geom::Affine transform =
      cx.transform.then_translate({(content_x + dx) * cx.scale, (content_y + dy) * cx.scale});
  text::stroke_text(scene, marker.lines(), cx.painter.document, transform);
}

}  // namespace brastel_paint::render
