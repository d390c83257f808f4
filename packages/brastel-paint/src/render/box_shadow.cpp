// CSS box shadows (CSS Backgrounds 3, section 7.1).
//
// An outset shadow never shows inside its element's border box. The scene clips to rectangles
// only, so the shadows are drawn through clip strips that together cover the clip area outside the
// rounded border box: four bands around the box and, at each rounded corner, strips of device pixel
// rows between the box's edge and its curve. The strips are in the target's pixels with their edges
// on pixel boundaries, where the border box's own aliased fills end: every pixel whose centre lies
// outside the box gets the shadows, none inside, and the renderer draws the strips of a shadow
// without a clip of its own and together. A transform that turns or skews the box makes every
// strip's bounds cover the box again; there the shadows go through one clip layer of the whole area.

#include <algorithm>
#include <cmath>

#include "ambrel/rounded_rect.h"
#include "brastel_paint/render/steps.h"
#include "cressa/property.h"
#include "cressa/values/shadow.h"

namespace brastel_paint::render {

namespace {

using ::cressa::PropertyId;
using gorvel_css::css_box::Corner;

std::vector<const ::cressa::Shadow*> shadows_of(const ::cressa::ComputedStyle& style) {
  std::vector<const ::cressa::Shadow*> out;
  for (const ::cressa::Value& v : ::cressa::list_items(style.get(PropertyId::BoxShadow))) {
    if (const auto* shadow = std::get_if<::cressa::Ptr<::cressa::Shadow>>(&v); shadow && *shadow) {
      out.push_back(shadow->get());
    }
  }
  return out;
}

bool axis_aligned(const geom::Affine& t) {
  const auto& c = t.coeffs();
  return c[1] == 0 && c[2] == 0 && c[0] > 0 && c[3] > 0;
}

// Rows of a rounded corner are one device pixel apart, up to this many per corner.
constexpr double max_corner_rows = 256;

// The strips of `area` outside the rounded border box, in the target's pixels under the axis-aligned
// element transform `t`.
std::vector<geom::Rect> strips_outside(const CssBox& frame, const geom::Rect& area, const geom::Affine& t) {
  const auto& c = t.coeffs();
  const auto device = [&](const geom::Rect& r) {
    return geom::Rect{c[0] * r.x0 + c[4], c[3] * r.y0 + c[5], c[0] * r.x1 + c[4], c[3] * r.y1 + c[5]};
  };
  const geom::Rect exact = device(frame.border_box());
  // A pixel is the box's when its centre is inside: the box's edges rounded to pixel boundaries.
  const geom::Rect b{std::round(exact.x0), std::round(exact.y0), std::round(exact.x1), std::round(exact.y1)};
  const geom::Rect reach = device(area);
  const geom::Rect a{std::floor(reach.x0), std::floor(reach.y0), std::ceil(reach.x1), std::ceil(reach.y1)};
  std::vector<geom::Rect> strips;
  const auto add = [&](geom::Rect r) {
    r = {std::max(r.x0, a.x0), std::max(r.y0, a.y0), std::min(r.x1, a.x1), std::min(r.y1, a.y1)};
    if (r.x1 > r.x0 && r.y1 > r.y0) strips.push_back(r);
  };
  add({a.x0, a.y0, a.x1, b.y0});
  add({a.x0, b.y1, a.x1, a.y1});
  add({a.x0, b.y0, b.x0, b.y1});
  add({b.x1, b.y0, a.x1, b.y1});
  for (const Corner corner : {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight}) {
    const auto& radius = frame.radius(corner);
    const double rx = radius.x * c[0], ry = radius.y * c[3];
    if (!(rx > 0 && ry > 0)) continue;
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    // The curve's ellipse: its centre row and column.
    const double centre_x = left ? exact.x0 + rx : exact.x1 - rx;
    const double centre_y = top ? exact.y0 + ry : exact.y1 - ry;
    const double edge_y = top ? b.y0 : b.y1;
    const double end_y = std::round(centre_y);
    const double span = std::abs(end_y - edge_y);
    const double step = std::max(1.0, std::ceil(span / max_corner_rows));
    // Rows from the box's edge inwards; neighbouring rows that end in the same column are one strip.
    double run_start = edge_y, run_edge = left ? b.x0 : b.x1;
    const auto close_run = [&](double row_end) {
      const geom::Rect r = left ? geom::Rect{b.x0, 0, run_edge, 0} : geom::Rect{run_edge, 0, b.x1, 0};
      add({r.x0, std::min(run_start, row_end), r.x1, std::max(run_start, row_end)});
    };
    for (double d = 0; d < span; d += step) {
      const double row0 = top ? edge_y + d : edge_y - d;
      const double row1 = top ? std::min(row0 + step, end_y) : std::max(row0 - step, end_y);
      // The curve at the row's middle: outside it towards the box's corner, inside beyond.
      const double dy = std::min(1.0, std::abs(centre_y - 0.5 * (row0 + row1)) / ry);
      const double dx = rx * std::sqrt(std::max(0.0, 1 - dy * dy));
      const double curve = std::round(left ? centre_x - dx : centre_x + dx);
      const double edge = left ? std::max(curve, b.x0) : std::min(curve, b.x1);
      if (edge != run_edge) {
        close_run(row0);
        run_start = row0;
        run_edge = edge;
      }
    }
    close_run(end_y);
  }
  return strips;
}

}  // namespace

void draw_outset_box_shadow(const ElementCx& cx, Scene& scene) {
  const std::vector<const ::cressa::Shadow*> shadows = shadows_of(*cx.style);
  if (std::none_of(shadows.begin(), shadows.end(), [](const ::cressa::Shadow* s) { return !s->inset; })) return;
  const double s = cx.scale;
  const geom::Rect border_box = cx.frame.border_box();
  geom::Rect area{0, 0, 0, 0};
  for (const ::cressa::Shadow* shadow : shadows) {
    const double grow = (shadow->spread_radius() + 2.5 * shadow->blur_radius()) * s;
    area = area.union_with(border_box.inflate(grow, grow).translated({shadow->offset_x() * s, shadow->offset_y() * s}));
  }
  const auto draw_all = [&] {
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
      const ::cressa::Shadow& shadow = **it;
      if (shadow.inset) continue;
      const types::Color color = as_srgb_color(shadow.color.resolve(cx.style->color()));
      if (color.a == 0) continue;
      const double spread = shadow.spread_radius() * s;
      const geom::Rect rect = border_box.inflate(spread, spread);
      if (rect.width() <= 0 || rect.height() <= 0) continue;
      // The blur is a Gaussian whose standard deviation is half the blur radius (CSS Backgrounds 3,
      // section 7.2).
      scene.draw_box_shadow(cx.transform.then_translate({shadow.offset_x() * s, shadow.offset_y() * s}), rect, color,
                            cx.frame.mean_radius(), shadow.blur_radius() * s / 2);
    }
  };
  layers::LayerManager& layers = cx.painter.layer_manager;
  if (!layers.can_push()) {
    draw_all();
    return;
  }
  if (!axis_aligned(cx.transform)) {
    layers.maybe_with_layer(scene, true, 1.0f, cx.transform, cx.frame.shadow_clip(area), draw_all);
    return;
  }
  // The strips are opened one after another, never nested: they count as one layer.
  layers.count_push();
  for (const geom::Rect& strip : strips_outside(cx.frame, area, cx.transform)) {
    scene.push_clip_layer(geom::Affine::identity(), strip);
    draw_all();
    scene.pop_layer();
  }
  layers.count_pop();
}

void draw_inset_box_shadow(const ElementCx& cx, Scene& scene) {
  const double s = cx.scale;
  const geom::Rect padding = cx.frame.padding_box();
  for (const ::cressa::Shadow* shadow : shadows_of(*cx.style)) {
    if (!shadow->inset) continue;
    const types::Color color = as_srgb_color(shadow->color.resolve(cx.style->color()));
    if (color.a == 0) continue;
    geom::BezPath path = cx.frame.padding_box_path();
    const double d = (shadow->blur_radius() + shadow->spread_radius()) * s;
    const geom::Rect hole = geom::Rect{padding.x0 + d, padding.y0 + d, padding.x1 - d, padding.y1 - d}.translated(
        {shadow->offset_x() * s, shadow->offset_y() * s});
    if (hole.x1 > hole.x0 && hole.y1 > hole.y0) {
      const double radius = std::min(std::abs(std::max(cx.frame.mean_radius() - d, 0.0)),
                                     0.5 * std::min(hole.width(), hole.height()));
      geom::RoundedRect(hole, radius).for_each_path_element(0.1, [&](const geom::PathEl& el) { path.push(el); });
    }
    // The padding box minus the hole, even-odd; the clip keeps an offset hole inside the box.
    scene.push_clip_layer(cx.transform, cx.frame.padding_box_path());
    scene.fill(types::Fill::EvenOdd, cx.transform, color, std::nullopt, path);
    scene.pop_layer();
  }
}

}  // namespace brastel_paint::render
