// Backgrounds: the colour, the image layers (raster, SVG, gradients) and table row backgrounds.

#include "brastel_paint/render/background.h"

#include <algorithm>
#include <cmath>

#include "brastel_paint/gradient/gradient.h"
#include "brastel_paint/render/steps.h"
#include "brastel_paint/svg.h"
#include "cressa/property.h"
#include "cressa/values/image.h"
#include "kestrin_common/fatal.h"

namespace brastel_paint::render::background {

namespace {

using ::cressa::Keyword;
using ::cressa::LengthPercentage;
using ::cressa::PropertyId;
namespace special = brastel_dom::node::special;

// Spaced raster tiles beyond this many along an axis are drawn as a plain repeat.
constexpr std::uint32_t max_spaced_tiles = 64;
// More gradient tiles than this in one layer are not drawn.
constexpr double max_gradient_tiles = 500;

// A static value lets `layer_value` return a reference even when a property has no list items.
const ::cressa::Value& none_value() {
  static const ::cressa::Value none(Keyword::None);
  return none;
}

// Empty for a keyword such as auto, which leaves the side to be worked out by the caller.
// Percentages are taken of `basis`.
std::optional<double> explicit_length(const ::cressa::Value& v, double basis) {
  if (const auto* lp = std::get_if<LengthPercentage>(&v)) return lp->resolve(static_cast<float>(basis));
  return std::nullopt;
}

Repeat repeat_of(Keyword k) {
  switch (k) {
    case Keyword::Space: return Repeat::Space;
    case Keyword::Round: return Repeat::Round;
    case Keyword::NoRepeat: return Repeat::NoRepeat;
    default: return Repeat::Repeat;
  }
}

// `basis` is the room left over, the box less the tile, which is how CSS percentages place a
// background. A 100px tile in a 300px box at half goes to 100, centred; a 300px tile in a 100px
// box goes to -100, centred as well. A value that is not a length or percentage counts as 0.
double position_on(const ::cressa::ComputedStyle& style, PropertyId id, std::size_t layer, double basis) {
  const auto* lp = std::get_if<LengthPercentage>(&layer_value(style, id, layer));
  return lp ? lp->resolve(static_cast<float>(basis)) : 0.0;
}

// The plain rectangle of the clip area, used to decide how far tiles must reach. The actual
// clipping uses `clip_path`, so the two must handle the same keywords alike.
const geom::Rect& clip_box(const ElementCx& cx, Keyword clip) {
  switch (clip) {
    case Keyword::PaddingBox: return cx.frame.padding_box();
    case Keyword::ContentBox: return cx.frame.content_box();
    default: return cx.frame.border_box();
  }
}

geom::BezPath clip_path(const ElementCx& cx, Keyword clip) {
  switch (clip) {
    case Keyword::PaddingBox: return cx.frame.padding_box_path();
    case Keyword::ContentBox: return cx.frame.content_box_path();
    default: return cx.frame.border_box_path();
  }
}

// The keyword feeds both `clip_box` and `clip_path`, where one without a case of its own means the
// border box.
Keyword layer_clip(const ::cressa::ComputedStyle& style, std::size_t layer) {
  return ::cressa::as_keyword(layer_value(style, PropertyId::BackgroundClip, layer), Keyword::BorderBox);
}

// The tiles of one axis: where the first starts, the distance between them and how many.
struct Axis {
  double first = 0;
  // Zero when there is one tile, where the distance is never used.
  double stride = 0;
  std::uint32_t count = 1;
};

// A repeating axis covers the whole painting area [c0, c1] with tiles anchored at `anchor`.
Axis repeating_axis(double anchor, double tile, double c0, double c1) {
  // A zero, negative, infinite or NaN size cannot be stepped by, so it yields one tile at the
  // anchor.
  if (!(tile > 0) || !std::isfinite(tile)) return {anchor, 0, 1};
  // Steps back from the anchor in whole tiles to the last start at or before `c0`, or forward if
  // the anchor lies before it. With anchor 30, tile 20 and an area from 0 to 100 the first tile
  // starts at -10, and six tiles reach 110.
  const double first = anchor - std::ceil((anchor - c0) / tile) * tile;
  const double count = std::max(1.0, std::ceil((c1 - first) / tile));
  // The cap keeps the count well inside 32 bits before the cast.
  return {first, tile, static_cast<std::uint32_t>(std::min(count, 1e6))};
}

// Picks the tile layout for one axis of a raster layer, in device pixels. Only the repeating modes
// reach out to the painting area; a spaced axis stays within the origin box.
Axis axis_for(Repeat repeat, double origin, double origin_length, double offset, double tile, double c0, double c1) {
  switch (repeat) {
    case Repeat::Repeat:
    case Repeat::Round: return repeating_axis(origin + offset, tile, c0, c1);
    case Repeat::NoRepeat: return {origin + offset, 0, 1};
    case Repeat::Space: {
      const SpaceCount space = compute_space_count_and_gap(origin_length, tile);
      // Several spaced tiles start at the box's edge and ignore the position. Only a single tile,
      // which has no gap to share out, uses the offset.
      return {space.count == 1 ? origin + offset : origin, space.stride, space.count};
    }
  }
  return {origin + offset, 0, 1};
}

types::ImageQuality quality_for(const ::cressa::ComputedStyle& style) {
  // Any value other than auto selects the low quality setting.
  return style.keyword(PropertyId::ImageRendering) == Keyword::Auto ? types::ImageQuality::Medium
                                                                     : types::ImageQuality::Low;
}

void draw_raster_bg_image(const ElementCx& cx, Scene& scene, std::size_t layer) {
  // The element's image list is checked separately from the style's, since it may be shorter or
  // hold nothing for this layer.
  if (layer >= cx.element.background_images.size() || !cx.element.background_images[layer]) return;
  const brastel_dom::node::RasterImageData* raster = cx.element.background_images[layer]->image.raster();
  if (raster == nullptr || raster->width == 0 || raster->height == 0 || !raster->pixels) return;
  const double s = cx.scale;
  const geom::Rect& o = origin_box(cx, layer);
  const double iw = raster->width;
  const double ih = raster->height;
  // The image's pixel size serves as its natural size in CSS pixels. The placement is computed in
  // CSS pixels, and everything after it is scaled to device pixels.
  const Placement p = compute_background_position_and_background_size(*cx.style, layer, Size{iw, ih},
                                                                      o.width() / s, o.height() / s);
  const double tw = p.width * s;
  const double th = p.height * s;
  // Written as a negated test so that NaN is refused too.
  if (!(tw > 0) || !(th > 0)) return;
  auto [rx, ry] = layer_repeat(*cx.style, layer);
  const geom::Rect& c = clip_box(cx, layer_clip(*cx.style, layer));
  Axis ax = axis_for(rx, o.x0, o.width(), p.x * s, tw, c.x0, c.x1);
  Axis ay = axis_for(ry, o.y0, o.height(), p.y * s, th, c.y0, c.y1);
  // Spaced tiles are drawn one by one. Where they are so many that the space between them is a
  // small part of a tile, they are drawn as a plain repeat from the box's edge instead.
  const auto plain_repeat_when_crowded = [&](Repeat& repeat, Axis& axis, double origin, double tile, double c0,
                                             double c1) {
    if (repeat != Repeat::Space || axis.count <= max_spaced_tiles) return;
    repeat = Repeat::Repeat;
    axis = repeating_axis(origin, tile, c0, c1);
  };
  // This must come before the repeat flags below are read, because it changes the mode as well as
  // the axis. Afterwards a spaced axis has at most 64 tiles, which bounds the number of fills in
  // the loop.
  plain_repeat_when_crowded(rx, ax, o.x0, tw, c.x0, c.x1);
  plain_repeat_when_crowded(ry, ay, o.y0, th, c.y0, c.y1);
  // A repeating axis is one fill whose image repeats along it; a spaced axis is one fill per tile.
  const bool repeat_x = rx == Repeat::Repeat || rx == Repeat::Round;
  const bool repeat_y = ry == Repeat::Repeat || ry == Repeat::Round;
  const types::ImageBrush brush{
      types::ImageData{types::Blob(raster->pixels, std::span<const std::uint8_t>(*raster->pixels), raster->blob_id),
                       types::ImageFormat::Rgba8, types::ImageAlphaType::Alpha, raster->width, raster->height},
      types::ImageSampler{repeat_x ? types::Extend::Repeat : types::Extend::Pad,
                          repeat_y ? types::Extend::Repeat : types::Extend::Pad, quality_for(*cx.style), 1.0f}};
  // The scale maps image pixels to the tile size, so the brush and the rectangle below are both in
  // image pixels.
  const geom::Affine image_transform = cx.transform.pre_scale_non_uniform(tw / iw, th / ih);
  // A repeating axis is widened to all its tiles. An image 50 pixels wide with 100 device pixel
  // tiles and a count of 4 gives a rectangle of 200, which the scale of 2 turns into 400 device
  // pixels.
  const geom::Rect image_rect{0, 0, repeat_x ? iw * ax.count : iw, repeat_y ? ih * ay.count : ih};
  const std::uint32_t columns = repeat_x ? 1 : ax.count;
  const std::uint32_t rows = repeat_y ? 1 : ay.count;
  for (std::uint32_t j = 0; j < rows; ++j) {
    for (std::uint32_t i = 0; i < columns; ++i) {
      const geom::Vec2 at{ax.first + i * ax.stride, ay.first + j * ay.stride};
      scene.fill(types::Fill::NonZero, image_transform.then_translate(at), brush, std::nullopt, image_rect);
    }
  }
}

void draw_svg_bg_image(const ElementCx& cx, Scene& scene, std::size_t layer) {
  if (layer >= cx.element.background_images.size() || !cx.element.background_images[layer]) return;
  const std::shared_ptr<const brastel_dom::net::SvgTree> tree = cx.element.background_images[layer]->image.svg();
  if (!tree) return;
  const svg::SvgSize svg_size = svg::tree_size(*tree);
  const Size size{svg_size.width, svg_size.height};
  // Dividing by the tree's size below needs both sides above zero.
  if (!(size.width > 0) || !(size.height > 0)) return;
  const double s = cx.scale;
  // SVG layers are positioned in the padding box, whatever background-origin says.
  const geom::Rect& o = cx.frame.padding_box();
  const double w = o.width() / s;
  const double h = o.height() / s;
  // The tile size is in CSS pixels, like the two positions below, which depend on it for the
  // leftover room.
  const Size tile = compute_background_size(*cx.style, layer, size, w, h);
  const double x = position_on(*cx.style, PropertyId::BackgroundPositionX, layer, w - tile.width);
  const double y = position_on(*cx.style, PropertyId::BackgroundPositionY, layer, h - tile.height);
  // The tree is drawn in its own units, so the scale is the tile over the natural size, times the
  // device scale: a 24 unit tree in a 48px tile at scale 2 is enlarged 4 times.
  const geom::Affine transform =
      geom::Affine::translate({(cx.position.x + x) * s, (cx.position.y + y) * s}) *
      geom::Affine::scale_non_uniform(tile.width / size.width * s, tile.height / size.height * s);
  svg::render_svg_tree_with(scene, *tree, transform);
}

void draw_gradient_bg(const ElementCx& cx, Scene& scene, const ::cressa::Gradient& gradient, std::size_t layer,
                      Keyword clip) {
  const double s = cx.scale;
  const CssBox& frame = cx.frame;
  const auto& radii = frame.radii();
  // One corner with an x radius above zero is enough to take this path.
  if (radii.top_left.x > 0 || radii.top_right.x > 0 || radii.bottom_right.x > 0 || radii.bottom_left.x > 0) {
    // A rounded box takes one gradient over its whole border box.
    const geom::Rect& b = frame.border_box();
    const auto built = gradient::to_fennick_gradient(gradient, geom::Rect{0, 0, b.width(), b.height()},
                                                     cx.style->color(), s);
    const geom::RoundedRect shape(
        b, geom::RoundedRectRadii{radii.top_left.x, radii.top_right.x, radii.bottom_right.x, radii.bottom_left.x});
    scene.fill(types::Fill::NonZero, cx.transform, built.gradient, built.brush_transform, shape);
    return;
  }
  const geom::Rect& o = origin_box(cx, layer);
  // A gradient has no natural size, so auto, cover and contain all come out as the full origin
  // box.
  const Placement p = compute_background_position_and_background_size(*cx.style, layer, std::nullopt,
                                                                      o.width() / s, o.height() / s);
  const double tw = p.width * s;
  const double th = p.height * s;
  const double dx = p.x * s;
  const double dy = p.y * s;
  const auto [rx, ry] = layer_repeat(*cx.style, layer);
  const Keyword origin = ::cressa::as_keyword(layer_value(*cx.style, PropertyId::BackgroundOrigin, layer),
                                              Keyword::PaddingBox);
  const auto& border = frame.border();
  const auto& padding = frame.padding();
  // The box repeating tiles cover, and the shift of the tile phase from that box to the origin box.
  geom::Rect painting = o;
  double shift_x = 0;
  double shift_y = 0;
  if (clip == Keyword::BorderBox) {
    painting = frame.border_box();
    if (origin == Keyword::PaddingBox) {
      shift_x = border.left, shift_y = border.top;
    } else if (origin == Keyword::ContentBox) {
      shift_x = border.left + padding.left, shift_y = border.top + padding.top;
    }
  } else if (clip == Keyword::PaddingBox && origin == Keyword::ContentBox) {
    painting = frame.padding_box();
    shift_x = padding.left, shift_y = padding.top;
  }
  // Lays out one axis like `axis_for`, but a repeating axis is counted from the painting box, with
  // `shift` keeping its tiles in phase with the origin box.
  const auto axis = [&](Repeat repeat, double origin_start, double origin_length, double offset, double tile,
                        double paint_start, double paint_length, double shift) -> Axis {
    switch (repeat) {
      case Repeat::NoRepeat: return {origin_start + offset, 0, 1};
      case Repeat::Space: {
        const SpaceCount space = compute_space_count_and_gap(origin_length, tile);
        return {space.count == 1 ? origin_start + offset : origin_start, space.stride, space.count};
      }
      default: {
        // A count of zero makes the whole layer return early below.
        if (!(tile > 0)) return {0, 0, 0};
        // `k` is how far the first tile starts before the painting box. With a 10px border, offset
        // 5 and tile 40, r is 15 and k is 25: tiles start at -25 and then at 15, which is the
        // border plus the offset. `fmod` keeps the sign of its first argument, so an offset of -15
        // gives k = 15 directly.
        const double r = std::fmod(offset + shift, tile);
        const double k = r > 0 ? tile - r : -r;
        const double count = std::ceil((paint_length + k) / tile);
        return {paint_start - k, tile, static_cast<std::uint32_t>(std::clamp(count, 0.0, 1e6))};
      }
    }
  };
  const Axis ax = axis(rx, o.x0, o.width(), dx, tw, painting.x0, painting.width(), shift_x);
  const Axis ay = axis(ry, o.y0, o.height(), dy, th, painting.y0, painting.height(), shift_y);
  // The product is taken in double because two counts of a million would overflow 32 bits. A grid
  // of 25 by 20 is still drawn; 25 by 21 is not.
  if (ax.count == 0 || ay.count == 0 || static_cast<double>(ax.count) * ay.count > max_gradient_tiles) return;
  // The gradient is built once for a tile at the origin, and each fill only moves it.
  const auto built = gradient::to_fennick_gradient(gradient, geom::Rect{0, 0, tw, th}, cx.style->color(), s);
  const geom::Rect tile{0, 0, tw, th};
  // Here `i` counts rows and `j` columns, the other way round from the raster loop.
  for (std::uint32_t i = 0; i < ay.count; ++i) {
    for (std::uint32_t j = 0; j < ax.count; ++j) {
      const geom::Vec2 at{ax.first + j * ax.stride, ay.first + i * ay.stride};
      scene.fill(types::Fill::NonZero, cx.transform.then_translate(at), built.gradient, built.brush_transform, tile);
    }
  }
}

}  // namespace

const ::cressa::Value& layer_value(const ::cressa::ComputedStyle& style, PropertyId id, std::size_t layer) {
  const std::vector<::cressa::Value>& items = ::cressa::list_items(style.get(id));
  if (items.empty()) return none_value();
  // CSS reuses a shorter list from its start: with three images and two sizes, layer 2 takes size
  // 0.
  return items[layer % items.size()];
}

std::pair<Repeat, Repeat> layer_repeat(const ::cressa::ComputedStyle& style, std::size_t layer) {
  const std::vector<::cressa::Value>& axes = ::cressa::list_items(layer_value(style, PropertyId::BackgroundRepeat, layer));
  // Each layer's value is itself a list of x and y; with fewer than two entries both axes repeat.
  if (axes.size() < 2) return {Repeat::Repeat, Repeat::Repeat};
  return {repeat_of(::cressa::as_keyword(axes[0], Keyword::Repeat)), repeat_of(::cressa::as_keyword(axes[1], Keyword::Repeat))};
}

// Falls back to the padding box, the CSS initial value. Sizes, positions and tile anchors of
// raster and gradient layers are all measured from this box.
const geom::Rect& origin_box(const ElementCx& cx, std::size_t layer) {
  switch (::cressa::as_keyword(layer_value(*cx.style, PropertyId::BackgroundOrigin, layer), Keyword::PaddingBox)) {
    case Keyword::BorderBox: return cx.frame.border_box();
    case Keyword::ContentBox: return cx.frame.content_box();
    default: return cx.frame.padding_box();
  }
}

// Works in CSS pixels. `width` and `height` are those of the positioning box, and `intrinsic` is
// used only when both its sides are above zero, so the ratios below never divide by zero.
Size compute_background_size(const ::cressa::ComputedStyle& style, std::size_t layer, std::optional<Size> intrinsic,
                             double width, double height) {
  const ::cressa::Value& v = layer_value(style, PropertyId::BackgroundSize, layer);
  const bool known = intrinsic && intrinsic->width > 0 && intrinsic->height > 0;
  if (::cressa::is_keyword(v, Keyword::Cover) || ::cressa::is_keyword(v, Keyword::Contain)) {
    if (!known) return {width, height};
    const double sx = width / intrinsic->width;
    const double sy = height / intrinsic->height;
    // Cover takes the larger factor and contain the smaller. A 100 by 50 image in a 300 by 300 box
    // has factors 3 and 6, so cover gives 600 by 300 and contain 300 by 150.
    const double k = ::cressa::is_keyword(v, Keyword::Cover) ? std::max(sx, sy) : std::min(sx, sy);
    return {intrinsic->width * k, intrinsic->height * k};
  }
  const std::vector<::cressa::Value>& pair = ::cressa::list_items(v);
  // A missing entry counts as auto, so a single value sets the width alone.
  const std::optional<double> w = pair.size() >= 1 ? explicit_length(pair[0], width) : std::nullopt;
  const std::optional<double> h = pair.size() >= 2 ? explicit_length(pair[1], height) : std::nullopt;
  if (w && h) return {*w, *h};
  // One given side sets the other by the natural ratio: width 200 for a 100 by 50 image gives
  // height 100. Without a natural size the other side fills the box.
  if (w) return {*w, known ? *w * intrinsic->height / intrinsic->width : height};
  if (h) return {known ? *h * intrinsic->width / intrinsic->height : width, *h};
  return known ? *intrinsic : Size{width, height};
}

Placement compute_background_position_and_background_size(const ::cressa::ComputedStyle& style, std::size_t layer,
                                                           std::optional<Size> intrinsic, double width, double height) {
  Size size = compute_background_size(style, layer, intrinsic, width, height);
  const double x = position_on(style, PropertyId::BackgroundPositionX, layer, width - size.width);
  const double y = position_on(style, PropertyId::BackgroundPositionY, layer, height - size.height);
  const auto [rx, ry] = layer_repeat(style, layer);
  // Round stretches or shrinks the tile until a whole number fits: 300 over 80 is 3.75, so four
  // tiles of 75. A tile of 800 would round to none, so at least one is kept and it becomes 300.
  if (rx == Repeat::Round && size.width > 0) size.width = width / std::max(1.0, std::round(width / size.width));
  if (ry == Repeat::Round && size.height > 0) size.height = height / std::max(1.0, std::round(height / size.height));
  return {x, y, size.width, size.height};
}

// Finds how many whole tiles fit and spreads the remainder between them. The second result is the
// distance from one tile's start to the next, not the gap alone.
SpaceCount compute_space_count_and_gap(double available, double tile) {
  if (!(tile > 0) || !std::isfinite(available) || available < 0) return {1, tile};
  const double rest = std::fmod(available, tile);
  const double n = std::min((available - rest) / tile, 1e6);
  // This also keeps the division by `n - 1` below from reaching zero.
  if (n < 2) return {1, tile};
  // Tiles of 80 in 250 leave 10, so three tiles stand 85 apart, at 0, 85 and 170, and the last
  // ends at 250.
  return {static_cast<std::uint32_t>(n), tile + rest / (n - 1)};
}

}  // namespace brastel_paint::render::background

namespace brastel_paint::render {

using namespace background;

void draw_background(const ElementCx& cx, Scene& scene) {
  const ::cressa::ComputedStyle& style = *cx.style;
  const std::vector<::cressa::Value>& images = ::cressa::list_items(style.get(PropertyId::BackgroundImage));
  // The last image is the bottom layer, and its clip also bounds the colour under it. With no
  // images index 0 is used.
  const std::size_t last = images.empty() ? 0 : images.size() - 1;
  const types::Color color = as_srgb_color(style.resolved_color(PropertyId::BackgroundColor));
  // Only a colour with all four channels at zero is skipped.
  if (color.r != 0 || color.g != 0 || color.b != 0 || color.a != 0) {
    scene.fill(types::Fill::NonZero, cx.transform, color, std::nullopt, clip_path(cx, layer_clip(style, last)));
  }
  // The first layer listed ends on top.
  for (std::size_t i = images.size(); i-- > 0;) {
    const Keyword clip = layer_clip(style, i);
    const ::cressa::Image* image = nullptr;
    if (const auto* p = std::get_if<::cressa::Ptr<::cressa::Image>>(&images[i])) image = p->get();
    // A layer without an image still takes its place in the layer budget; it would draw nothing
    // inside its clip, so the scene is spared the empty layer.
    if (image == nullptr || image->kind == ::cressa::Image::Kind::None) {
      if (cx.painter.layer_manager.can_push()) {
        cx.painter.layer_manager.count_push();
        cx.painter.layer_manager.count_pop();
      }
      continue;
    }
    // An alpha of 1 makes this a clip layer. Tiles may start before the painting area and end past
    // it, and this clip cuts them to the shape.
    cx.painter.layer_manager.maybe_with_layer(scene, true, 1.0f, cx.transform, [&] { return clip_path(cx, clip); }, [&] {
      if (image->kind == ::cressa::Image::Kind::Url) {
        // Both are called for a URL because each returns at once when the loaded image is not of
        // its own kind.
        draw_raster_bg_image(cx, scene, i);
        draw_svg_bg_image(cx, scene, i);
      } else if (image->kind == ::cressa::Image::Kind::Gradient) {
        draw_gradient_bg(cx, scene, image->gradient, i, clip);
      }
    });
  }
}

void draw_table_row_backgrounds(const ElementCx& cx, Scene& scene) {
  const auto* table = cx.element.special_as<special::TableRoot>();
  if (table == nullptr || !table->context) return;
  const auto grid_cell = table->context->computed_grid_info.borrow_mut();
  // Without a computed grid there are no row sizes to draw from.
  if (!grid_cell->has_value()) return;
  const tavrin::DetailedGridInfo& grid = **grid_cell;
  double width = 0;
  // Each row is painted across all columns and the gutters between and around them.
  for (const float f : grid.columns.sizes) width += f;
  for (const float f : grid.columns.gutters) width += f;
  const std::vector<float>& sizes = grid.rows.sizes;
  const std::vector<float>& gutters = grid.rows.gutters;
  const std::vector<brastel_dom::layout::TableRow>& rows = table->context->rows;
  double top = gutters.empty() ? 0 : gutters[0];
  // A grid with n tracks has n + 1 gutters, counting both outer ones. The smallest of the three
  // counts keeps `gutters[i + 1]` and `rows[i]` in range, and with no gutters nothing is drawn.
  const std::size_t n = std::min({sizes.size(), rows.size(), gutters.empty() ? std::size_t{0} : gutters.size() - 1});
  const double s = cx.scale;
  // The rows start at the table box's content edge (below the captions above it); the gutters
  // count from there.
  const tavrin::Point<float> origin = table->context->grid_content_origin;
  const double left = origin.x * s;
  const double box_top = cx.frame.border_box().y0 + origin.y * s;
  for (std::size_t i = 0; i < n; ++i) {
    const brastel_dom::node::Node* row = cx.painter.document.get_node(rows[i].node_id);
    // A row listed in the table must exist in the document, so a missing node stops the program.
    if (row == nullptr) kestrin_common::fatal("invalid key");
    if (const brastel_dom::cressa::ComputedStyle row_style = row->primary_styles()) {
      const types::Color color = as_srgb_color(row_style->resolved_color(PropertyId::BackgroundColor));
      if (color.r != 0 || color.g != 0 || color.b != 0 || color.a != 0) {
        scene.fill(types::Fill::NonZero, cx.transform, color, std::nullopt,
                   geom::Rect{left, box_top + top * s, left + width * s, box_top + (top + sizes[i]) * s});
      }
    }
    // This runs for rows without a style or colour too, so later rows keep their place. Heights 20
    // and 30 with gutters of 2 put the rows at 2 to 22 and 24 to 54.
    top += sizes[i] + gutters[i + 1];
  }
}

}  // namespace brastel_paint::render
