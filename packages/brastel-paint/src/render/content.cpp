// The content of an element: replaced images and SVG, canvases, nested documents, inline text with
// its selection, and list markers.

#include <cmath>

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

const types::Color selection_color = types::Color::rgba8(180, 213, 255);

// The content box's size truncated to whole device pixels.
std::pair<double, double> content_box_pixels(const ElementCx& cx) {
  const geom::Rect& c = cx.frame.content_box();
  const auto whole = [](double v) { return v > 0 ? std::trunc(v) : 0.0; };
  return {whole(c.width()), whole(c.height())};
}

// object-position resolved against the free space (CSS pixels).
geom::Vec2 object_offset(const ElementCx& cx, double free_x, double free_y) {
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
  const std::optional<pelvar::ClusterInfo> cluster = layout.cluster_at_byte(pelvar::ByteOffset{offset});
  return cluster ? cluster->text.start : text_length;
}

}  // namespace

void draw_image(const ElementCx& cx, Scene& scene) {
  const auto* image = cx.element.special_as<special::Image>();
  const brastel_dom::node::RasterImageData* raster = image != nullptr ? image->image.raster() : nullptr;
  if (raster == nullptr || raster->width == 0 || raster->height == 0 || !raster->pixels) return;
  const double iw = raster->width;
  const double ih = raster->height;
  const auto [bw, bh] = content_box_pixels(cx);
  const sizing::ObjectSize size =
      sizing::compute_object_fit(sizing::ObjectSize{iw, ih}, cx.style->keyword(PropertyId::ObjectFit), bw, bh);
  const geom::Vec2 offset = object_offset(cx, (bw - size.width) / cx.scale, (bh - size.height) / cx.scale);
  const geom::Point origin = cx.frame.content_box().origin() + offset * cx.scale;
  const geom::Affine transform = cx.transform * geom::Affine::translate(origin.to_vec2()) *
                                 geom::Affine::scale_non_uniform(size.width / iw, size.height / ih);
  const types::ImageQuality quality = cx.style->keyword(PropertyId::ImageRendering) == Keyword::Auto
                                          ? types::ImageQuality::Medium
                                          : types::ImageQuality::Low;
  const types::ImageBrush brush{
      types::ImageData{types::Blob(raster->pixels, std::span<const std::uint8_t>(*raster->pixels), raster->blob_id),
                       types::ImageFormat::Rgba8, types::ImageAlphaType::Alpha, raster->width, raster->height},
      types::ImageSampler{types::Extend::Repeat, types::Extend::Repeat, quality, 1.0f}};
  scene.fill(types::Fill::NonZero, transform, brush, std::nullopt, geom::Rect{0, 0, iw, ih});
}

void draw_svg(const ElementCx& cx, Scene& scene) {
  if (!cx.svg) return;
  const svg::SvgSize own = svg::tree_size(*cx.svg);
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

void draw_canvas(const ElementCx& cx, Scene& scene) {
  const auto* canvas = cx.element.special_as<special::Canvas>();
  if (canvas == nullptr) return;
  const geom::Rect& c = cx.frame.content_box();
  const auto whole = [](double v) { return v > 0 ? static_cast<std::uint32_t>(std::min(v, 4294967295.0)) : 0u; };
  const types::CustomPayload paint = types::CustomPayload::of(
      types::CustomPaint{canvas->custom_paint_source_id, whole(c.width()), whole(c.height()), cx.scale});
  scene.fill(types::Fill::NonZero, cx.transform * geom::Affine::translate(c.origin().to_vec2()), paint, std::nullopt,
             geom::Rect{0, 0, c.width(), c.height()});
}

void draw_sub_document(const ElementCx& cx, Scene& scene) {
  const auto* sub = cx.element.special_as<special::SubDocument>();
  if (sub == nullptr || !sub->document) return;
  const brastel_dom::document::DocGuard guard = sub->document->inner();
  const auto [bw, bh] = content_box_pixels(cx);
  const geom::Rect& c = cx.frame.content_box();
  BrastelDomPainter nested(*guard, static_cast<std::uint32_t>(bw), static_cast<std::uint32_t>(bh), cx.scale,
                           cx.position.x + c.x0 / cx.scale, cx.position.y + c.y0 / cx.scale);
  nested.paint(scene);
}

void draw_inline_layout(const ElementCx& cx, Scene& scene, double content_x, double content_y) {
  if (!cx.node.flags.contains(brastel_dom::node::NodeFlags::IS_INLINE_ROOT)) return;
  if (!cx.element.inline_layout_data) {
    kestrin_common::fatal("Tried to render node marked as inline root that does not have an inline layout: " +
                          cx.node.node_debug_str());
  }
  const brastel_dom::text::TextLayout& text = *cx.element.inline_layout_data;
  const geom::Affine transform = cx.transform.then_translate({content_x * cx.scale, content_y * cx.scale});
  if (const auto range = cx.painter.selection_ranges.find(cx.node.id); range != cx.painter.selection_ranges.end()) {
    const std::size_t length = text.text.size();
    const std::size_t start = cluster_start(text.layout, range->second.first, length);
    const std::size_t end = cluster_start(text.layout, range->second.second, length);
    for (const auto& [rect, line] : pelvar::selection_geometry(text.layout, pelvar::ByteRange{start, end})) {
      (void)line;
      scene.fill(types::Fill::NonZero, transform, selection_color, std::nullopt,
                 geom::Rect{rect.x0, rect.y0, rect.x1, rect.y1});
    }
  }
  text::stroke_text(scene, text.layout.lines(), cx.painter.document, transform);
}

void draw_marker(const ElementCx& cx, Scene& scene, double content_x, double content_y) {
  if (cx.list_item == nullptr || !cx.list_item->outside_layout) return;
  const pelvar::Layout& marker = cx.list_item->outside_layout->layout;
  if (marker.lines().empty()) return;
  const double marker_scale = marker.scale() > 0 ? marker.scale() : 1.0;
  const double gap = std::holds_alternative<char32_t>(cx.list_item->marker.value) ? 8.0 : 0.0;
  const double dx = -(gap + marker.width() / marker_scale);
  double dy = 0;
  if (cx.element.inline_layout_data && !cx.element.inline_layout_data->layout.lines().empty()) {
    dy = (cx.element.inline_layout_data->layout.lines()[0].metrics.baseline - marker.lines()[0].metrics.baseline) /
         marker_scale;
  }
  const geom::Affine transform =
      cx.transform.then_translate({(content_x + dx) * cx.scale, (content_y + dy) * cx.scale});
  text::stroke_text(scene, marker.lines(), cx.painter.document, transform);
}

}  // namespace brastel_paint::render
