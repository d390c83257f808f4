/*
 * Turns the scene's fills, strokes, glyph runs, layers and box shadows into calls on the vector
 * context, creating textures and fonts on first use and finding them again by key. A draw starts
 * with begin_draw, which saves the context's state, then sets its paint, style and path, and ends
 * with finish_fill, finish_stroke or a restore of its own, which brings the state back. Layers
 * nest around draws in the same way and narrow the scissor. Paints that cannot be made come back
 * as none, and draws add to shared counters and times.
 */
#include "ambrel_quennor/paint_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ambrel_quennor/custom_paint.h"
#include "kestrin_common/fatal.h"

namespace ambrel_quennor::paint_scene {

using ambrel::types::PaintRef;
using quenna::context::Command;
using quenna::context::Paint;
namespace geom = ambrel::geom;
namespace types = ambrel::types;

namespace {

quenna::context::Color to_quenna(const types::Color& c) { return {c.r, c.g, c.b, c.a}; }

// The sum is checked on the raw tick counts, and an overflow goes to fatal instead of being stored
// as a wrapped total.
void add_duration(Duration& total, Duration elapsed) {
  Duration::rep sum = 0;
  if (__builtin_add_overflow(total.count(), elapsed.count(), &sum)) {
    kestrin_common::fatal("overflow when adding durations");
  }
  total = Duration(sum);
}

// Times one call of the context and adds the time to `total`.
template <class Call>
void timed(Duration& total, Call&& call) {
  // The steady clock does not follow changes of the system time, so an elapsed time cannot come
  // out negative.
  const auto start = std::chrono::steady_clock::now();
  call();
  add_duration(total, std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start));
}

quenna::context::LineJoin to_join(types::Join join) {
  switch (join) {
    case types::Join::Bevel: return quenna::context::LineJoin::Bevel;
    case types::Join::Miter: return quenna::context::LineJoin::Miter;
    case types::Join::Round: return quenna::context::LineJoin::Round;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return quenna::context::LineJoin::Miter;
}

quenna::context::LineCap to_cap(types::Cap cap) {
  switch (cap) {
    case types::Cap::Butt: return quenna::context::LineCap::Butt;
    case types::Cap::Square: return quenna::context::LineCap::Square;
    case types::Cap::Round: return quenna::context::LineCap::Round;
  }
  return quenna::context::LineCap::Butt;
}

// The size an RGBA8 image of the given dimensions needs, or none when it does not fit in memory.
std::optional<std::size_t> rgba_bytes(std::uint32_t width, std::uint32_t height) {
  // Height times 4 stays below 2^34 in 64 bits, but multiplied by a width near 2^32 it can pass
  // 2^64, which gives none. A 100 by 50 image needs 20000 bytes; a zero side gives 0, which the
  // caller has to refuse itself.
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(std::uint64_t{width}, std::uint64_t{height} * 4, &bytes)) return std::nullopt;
  return static_cast<std::size_t>(bytes);
}

}  // namespace

// Works on a copy and swaps the first and third byte of each group of four, so 10, 20, 30, 255
// becomes 30, 20, 10, 255. One to three bytes left over at the end are copied as they are.
std::vector<std::uint8_t> bgra_to_rgba(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  for (std::size_t i = 0; i + 4 <= out.size(); i += 4) std::swap(out[i], out[i + 2]);
  return out;
}

// Renders the source on every call and keeps at most one texture per source id, reused when the
// new result matches the cached entry. Gives none when no source is registered, when it renders
// nothing or a zero size, or when the texture cannot be created.
std::optional<CustomImagePaint> custom_paint_to_quenna(quennor::nvgimpl::RendererCtx& renderer,
                                                       CustomTextures& custom_textures,
                                                       const types::CustomPaint& record) {
  const std::shared_ptr<custom_paint::CustomPaintSource> source =
      custom_paint::get_custom_paint_source(record.source_id);
  if (!source) return std::nullopt;
  const custom_paint::CustomPaintResult result = source->render(record.width, record.height, record.scale);

  // Has to run before a new texture is stored under the id: overwriting the entry would lose the
  // old image's id with its texture undeleted. The entry goes too, so that a failed creation
  // leaves no reference to a deleted image.
  const auto drop_cached = [&] {
    if (const auto found = custom_textures.find(record.source_id); found != custom_textures.end()) {
      (void)renderer.delete_texture(found->second.image);
      custom_textures.erase(found);
    }
  };
  std::uint32_t tw = 0;
  std::uint32_t th = 0;
  quenna::context::ImageId image = 0;
  if (const auto* gl = std::get_if<custom_paint::CustomGlTexture>(&result)) {
    if (gl->width == 0 || gl->height == 0) return std::nullopt;
    const auto found = custom_textures.find(record.source_id);
    if (found != custom_textures.end() && found->second.kind == CustomTexture::Kind::GlTexture &&
        found->second.gl_texture == gl->name) {
      image = found->second.image;
    } else {
      drop_cached();
      auto created = renderer.create_texture_from_raw_gl(gl->name, gl->width, gl->height, 0);
      if (!created) return std::nullopt;
      image = *created;
      custom_textures[record.source_id] = {CustomTexture::Kind::GlTexture, image, gl->width, gl->height, gl->name};
    }
    tw = gl->width;
    th = gl->height;
  } else if (const auto* pixels = std::get_if<custom_paint::CustomPixels>(&result)) {
    if (pixels->width == 0 || pixels->height == 0 || !pixels->rgba) return std::nullopt;
    const auto found = custom_textures.find(record.source_id);
    // Pixels are uploaded on each call, as the source may have rendered something new. Only a
    // texture of the same size can be updated in place; otherwise it is replaced.
    if (found != custom_textures.end() && found->second.kind == CustomTexture::Kind::Pixels &&
        found->second.width == pixels->width && found->second.height == pixels->height) {
      (void)renderer.update_texture(found->second.image, 0, 0, pixels->width, pixels->height, *pixels->rgba);
      image = found->second.image;
    } else {
      drop_cached();
      auto created = renderer.create_texture(quenna::renderer::TextureType::Rgba, pixels->width, pixels->height, 0,
                                             std::span<const std::uint8_t>(*pixels->rgba));
      if (!created) return std::nullopt;
      image = *created;
      custom_textures[record.source_id] = {CustomTexture::Kind::Pixels, image, pixels->width, pixels->height, 0};
    }
    tw = pixels->width;
    th = pixels->height;
  } else {
    return std::nullopt;
  }

  // Fitted inside the record's size keeping the aspect ratio, centred.
  const double width = record.width;
  const double height = record.height;
  // The smaller ratio lets both sides fit. A 50 by 50 result in a 200 by 100 record gives s =
  // min(4, 2) = 2, so it is drawn 100 by 100 with ox = 50 and oy = 0. The early returns for zero
  // sizes keep these divisions defined.
  const double s = std::min(width / tw, height / th);
  const double dw = s * tw;
  const double dh = s * th;
  const double ox = (width - dw) / 2;
  const double oy = (height - dh) / 2;
  Paint paint = Paint::color({1, 1, 1, 1});
  paint.image = image;
  paint.xform = quenna::math::Transform::translate(float(ox), float(oy));
  paint.extent = {float(dw), float(dh)};
  paint.radius = 0;
  paint.feather = 0;
  // The rectangle tells where the image lies within the record's size. resolve_fill_paint hands it
  // on and, because it is there, leaves the brush transform out.
  return CustomImagePaint{paint, geom::Rect{ox, oy, ox + dw, oy + dh}};
}

// The key is the address of the font's bytes with the face index, so a lookup compares no font
// data. The context gets its own copy of the bytes. A font that cannot be added is not recorded,
// so the next call tries again.
std::optional<std::size_t> get_or_register_font(quenna::context::Context& context, FontRegistry& font_registry,
                                                const types::FontData& font) {
  const std::span<const std::uint8_t> bytes = font.data.data();
  const FontKey key{reinterpret_cast<std::uintptr_t>(bytes.data()), font.index};
  if (const auto found = font_registry.find(key); found != font_registry.end()) return found->second;
  // The longest name fits: 5 characters of prefix, 16 hex digits, an underscore, 10 digits of
  // index and the closing zero make 33.
  char name[48];
  if (font.index == 0) {
    std::snprintf(name, sizeof name, "font_%llx", static_cast<unsigned long long>(key.address));
  } else {
    std::snprintf(name, sizeof name, "font_%llx_%u", static_cast<unsigned long long>(key.address), font.index);
  }
  auto id = context.fonts().add_font(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), font.index);
  if (!id) return std::nullopt;
  font_registry.emplace(key, *id);
  return *id;
}

Paint QuennorScenePainter::transparent() { return Paint::color({0, 0, 0, 0}); }

std::optional<Paint> QuennorScenePainter::image_paint(const types::ImageBrush& brush) {
  const types::ImageData& data = brush.image;
  const std::uint32_t width = data.width;
  const std::uint32_t height = data.height;
  // Repeat is fixed when a texture is created, so it is part of the key: one image drawn with and
  // without it has two textures. The value is 1 for x, 2 for y and 3 for both.
  const std::uint8_t repeat = (brush.sampler.x_extend == types::Extend::Repeat ? 1 : 0) |
                              (brush.sampler.y_extend == types::Extend::Repeat ? 2 : 0);
  const ImageTextureKey key{data.data.id(), repeat};
  std::optional<quenna::context::ImageId> image;
  if (const auto found = image_textures.find(key); found != image_textures.end()) {
    // A texture made for other dimensions cannot stand for this image even if the blob is the
    // same, so it is deleted and made anew below.
    if (found->second.width == width && found->second.height == height) {
      image = found->second.image;
    } else {
      (void)renderer.delete_texture(found->second.image);
      image_textures.erase(found);
    }
  }
  if (!image) {
    // Images come from the web: a blob shorter than its size promises paints nothing.
    const std::optional<std::size_t> needed = rgba_bytes(width, height);
    const std::span<const std::uint8_t> bytes = data.data.data();
    // A zero size, an overflowing one or too few bytes stop here, before first(*needed), which is
    // undefined past the end of its span. Surplus bytes are ignored.
    if (!needed || *needed == 0 || bytes.size() < *needed) return std::nullopt;
    const std::span<const std::uint8_t> pixels = bytes.first(*needed);
    // Filled only for BGRA input; otherwise it stays empty and the blob's own bytes are uploaded
    // without a copy.
    std::vector<std::uint8_t> converted;
    if (data.format == types::ImageFormat::Bgra8) converted = bgra_to_rgba(pixels);
    const quenna::renderer::ImageFlags flags = ((repeat & 1) ? quenna::renderer::IMAGE_REPEAT_X : 0) |
                                               ((repeat & 2) ? quenna::renderer::IMAGE_REPEAT_Y : 0);
    auto created = renderer.create_texture(quenna::renderer::TextureType::Rgba, width, height, flags,
                                           converted.empty() ? pixels : std::span<const std::uint8_t>(converted));
    if (!created) return std::nullopt;
    image = *created;
    image_textures[key] = {*image, width, height};
  }
  Paint paint = Paint::color({1, 1, 1, brush.sampler.alpha});
  paint.image = *image;
  paint.extent = {float(width), float(height)};
  paint.radius = 0;
  paint.feather = 0;
  return paint;
}

// Gives none when the paint is of no handled kind or its image could not be made. The destination
// is set only for a custom paint. `transform` serves only to size a gradient's ramp and does not
// enter the paint.
std::optional<QuennorScenePainter::FillPaint> QuennorScenePainter::resolve_fill_paint(
    PaintRef paint, const geom::Affine& transform, const std::optional<geom::Affine>& brush) {
  std::optional<Paint> converted;
  std::optional<geom::Rect> destination;
  if (const types::Color* solid = paint.solid()) {
    converted = Paint::color(to_quenna(*solid));
  } else if (const types::Gradient* gradient = paint.gradient()) {
    // Brush and transform are taken together because a brush that enlarges the gradient needs a
    // wider ramp. The brush is applied to the paint itself further down.
    converted = gradients_.paint(*gradient, brush ? transform * *brush : transform);
  } else if (const types::ImageBrush* image = paint.image()) {
    converted = image_paint(*image);
  } else if (const types::CustomPayload* custom = paint.custom()) {
    if (const types::CustomPaint* record = custom->custom_paint()) {
      if (auto fitted = custom_paint_to_quenna(renderer, custom_textures, *record)) {
        converted = fitted->paint;
        destination = fitted->destination;
      }
    }
  }
  if (!converted) return std::nullopt;
  // The brush transform places the paint in the shape's space (a gradient's unit circle, say).
  if (brush && !destination) converted->xform *= convert::to_quenna(*brush);
  return FillPaint{*converted, destination};
}

Paint QuennorScenePainter::convert_paint(PaintRef paint) {
  // Glyphs are drawn in their paint's inner colour: a gradient gives them its first colour.
  if (const types::Gradient* gradient = paint.gradient()) return gradient::two_colour_paint(*gradient);
  // Resolved without a brush transform. A paint that cannot be made becomes transparent, so
  // draw_glyphs has a paint to set in every case.
  const std::optional<FillPaint> resolved = resolve_fill_paint(paint, geom::Affine{}, std::nullopt);
  return resolved ? resolved->paint : transparent();
}

// Each call needs one pop_layer, which brings back the earlier alpha and scissor with the saved
// state.
void QuennorScenePainter::open_layer(std::optional<float> alpha, const geom::Affine& transform,
                                     const geom::Rect& bounds) {
  context.save();
  // A layer inside a translucent layer is as translucent as both together.
  if (alpha) context.global_alpha(context.state().alpha * *alpha);
  // Clipping is to the upright box around the transformed bounds: a square of side 10 turned by 45
  // degrees clips to a box about 14.1 wide. The box is intersected with the current scissor, so a
  // nested layer cannot show anything its parent hides.
  const geom::Rect box = transform.transform_rect_bbox(bounds);
  context.intersect_scissor(float(box.x0), float(box.y0), float(box.width()), float(box.height()));
  layer_depth += 1;
}

void QuennorScenePainter::pop_layer() {
  // Without an open layer, a restore would take off a state that no layer saved.
  if (layer_depth == 0) return;
  context.restore();
  layer_depth -= 1;
}

// The state saved here must be restored exactly once at the end of the draw, or its transform
// would carry over into later draws.
void QuennorScenePainter::begin_draw(const geom::Affine& transform) {
  context.save();
  context.transform(convert::to_quenna(transform));
}

void QuennorScenePainter::apply_stroke_style(const types::Stroke& style) {
  context.stroke_width(float(style.width));
  context.line_join(to_join(style.join));
  context.line_cap(to_cap(style.start_cap));  // both ends take the start cap
  context.miter_limit(float(style.miter_limit));
  dash_scratch_.clear();
  for (const double d : style.dash_pattern) dash_scratch_.push_back(float(d));
  // An odd pattern is doubled so that dashes and gaps pair up: 5, 3, 2 becomes 5, 3, 2, 5, 3, 2.
  // The count is taken before the loop, which appends to the vector it reads. An empty pattern
  // stays empty.
  const std::size_t n = dash_scratch_.size();
  if (n % 2 == 1) {
    for (std::size_t i = 0; i < n; ++i) dash_scratch_.push_back(dash_scratch_[i]);
  }
  context.line_dash(dash_scratch_, float(style.dash_offset));
}

// Expects the path and the fill paint to be set since begin_draw. The restore has to follow the
// fill, which still needs the transform and paint that it takes away.
void QuennorScenePainter::finish_fill(quenna::context::FillRule rule) {
  timed(fill_time, [&] { (void)context.fill(renderer, rule); });
  fills += 1;
  context.restore();
}

void QuennorScenePainter::finish_stroke() {
  timed(stroke_time, [&] { (void)context.stroke(renderer); });
  strokes += 1;
  context.restore();
}

void QuennorScenePainter::draw_glyphs(const types::FontData& font, float font_size, bool hint,
                                      std::span<const types::NormalizedCoord> /*coords*/, types::StyleRef /*style*/,
                                      PaintRef brush, float /*brush_alpha*/, const geom::Affine& transform,
                                      std::optional<geom::Affine> /*glyph_transform*/,
                                      std::span<const types::Glyph> run) {
  // The font is settled before begin_draw, so the early return leaves no saved state behind.
  const std::optional<std::size_t> font_id = get_or_register_font(context, font_registry, font);
  if (!font_id) return;
  begin_draw(transform);
  context.set_fill_paint(convert_paint(brush));
  context.fontid(*font_id);
  context.font_size(font_size);
  context.font_hinting(hint);
  std::vector<quenna::context::GlyphPosition>& positioned = glyph_scratch_;
  positioned.clear();
  for (const types::Glyph& glyph : run) {
    positioned.push_back({glyph.x, glyph.y, static_cast<std::uint16_t>(glyph.id & 0xFFFF)});
  }
  // An empty run draws and counts nothing but still reaches the restore below.
  if (!positioned.empty()) {
    timed(glyph_time, [&] { (void)context.draw_glyphs_by_id(renderer, positioned); });
    glyph_runs += 1;
    glyphs += static_cast<std::uint32_t>(positioned.size());
  }
  context.restore();
}

// A shadow without blur: the rectangle, its edge feathered over one pixel.
void QuennorScenePainter::draw_feathered_shadow(const geom::Rect& rect, const types::Color& color, double radius,
                                                double std_dev) {
  const float x0 = float(rect.x0), y0 = float(rect.y0), x1 = float(rect.x1), y1 = float(rect.y1);
  const float sigma = float(std_dev);
  // The edge fades to the same colour with zero alpha, so its hue does not drift towards another
  // colour on the way out.
  quenna::context::Color transparent_color = to_quenna(color);
  transparent_color.a = 0;
  context.set_fill_paint(quenna::context::to_paint(quenna::context::BoxGradient{
      x0, y0, x1 - x0, y1 - y0, float(radius), std::max(sigma, 1.0f), to_quenna(color), transparent_color}));
  // The path reaches 3 sigma beyond the rectangle to hold the fade: sigma 2 adds 6 on each side,
  // sigma 0 adds nothing. A blurred shadow whose texture could not be made is drawn this way too.
  const float grow = 3 * sigma;
  context.begin_path();
  context.append_command(Command::move_to({x0 - grow, y0 - grow}));
  context.append_command(Command::line_to({x0 - grow, y1 + grow}));
  context.append_command(Command::line_to({x1 + grow, y1 + grow}));
  context.append_command(Command::line_to({x1 + grow, y0 - grow}));
  context.close_path();
  timed(fill_time, [&] { (void)context.fill(renderer, quenna::context::FillRule::NonZero); });
}

// The texture holds only the alpha of the blurred shape. draw_box_shadow supplies the colour, so
// shadows that differ in colour alone share one texture.
std::optional<quenna::context::ImageId> QuennorScenePainter::shadow_texture(const box_shadow::ShadowShape& shape) {
  if (box_shadow::ShadowTextures::Entry* found = shadow_textures.find(shape.key)) return found->image;
  // Room is made before the insert, and the textures given up are deleted here, as the cache hands
  // back only their ids.
  for (const quenna::context::ImageId dropped : shadow_textures.make_room()) (void)renderer.delete_texture(dropped);
  const std::vector<std::uint8_t> texels = box_shadow::shadow_texels(shape);
  auto created = renderer.create_texture(quenna::renderer::TextureType::Alpha, shape.x.texels, shape.y.texels, 0,
                                         std::span<const std::uint8_t>(texels));
  if (!created) return std::nullopt;
  shadow_textures.insert(shape.key, *created);
  return *created;
}

// Cuts the rectangle to the scissor and gives none when nothing is left. Where the test does not
// apply, the whole rectangle comes back: that costs more drawing but changes nothing visible, as
// the scissor still clips.
std::optional<geom::Rect> QuennorScenePainter::within_scissor(const geom::Affine& transform,
                                                              const geom::Rect& rect) const {
  const quenna::context::Scissor& scissor = context.state().scissor;
  // A negative extent stands for no scissor at all.
  if (scissor.extent[0] < 0 || scissor.extent[1] < 0) return rect;
  const quenna::math::Transform& m = scissor.xform;
  const auto& t = transform.coeffs();
  // Only a scissor and a transform that neither turn nor skew are worth the test.
  if (m[1] != 0 || m[2] != 0 || t[1] != 0 || t[2] != 0 || t[0] == 0 || t[3] == 0) return rect;
  // The extent is half the scissor's size, measured from its centre at (m[4], m[5]).
  const double half_w = std::abs(m[0]) * scissor.extent[0];
  const double half_h = std::abs(m[3]) * scissor.extent[1];
  // The scissor in the rectangle's own space.
  const double ax = (m[4] - half_w - t[4]) / t[0], bx = (m[4] + half_w - t[4]) / t[0];
  const double ay = (m[5] - half_h - t[5]) / t[3], by = (m[5] + half_h - t[5]) / t[3];
  // Take a scissor centred at (100, 50) with half sizes 20 and 10, and a transform that scales by
  // 2 and moves by (40, 10). Then ax to bx is 20 to 40 and ay to by is 15 to 25, so a rectangle
  // from (0, 0) to (30, 30) is cut to x 20 to 30 and y 15 to 25. A negative scale swaps the two
  // ends, hence the inner min and max.
  const geom::Rect clipped{std::max(rect.x0, std::min(ax, bx)), std::max(rect.y0, std::min(ay, by)),
                           std::min(rect.x1, std::max(ax, bx)), std::min(rect.y1, std::max(ay, by))};
  // Negated comparisons, so that a side that is not a number counts as empty too.
  if (!(clipped.x1 > clipped.x0) || !(clipped.y1 > clipped.y0)) return std::nullopt;
  return clipped;
}

void QuennorScenePainter::draw_box_shadow(const geom::Affine& transform, const geom::Rect& rect,
                                          const types::Color& color, double radius, double std_dev) {
  begin_draw(transform);
  // Values that are infinite or not a number never reach shadow_shape; such a shadow takes the
  // feathered path instead.
  const bool finite = std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) &&
                      std::isfinite(rect.y1) && std::isfinite(std_dev);
  const bool blurred = finite && std_dev > 0 && rect.width() > 0 && rect.height() > 0;
  const box_shadow::ShadowShape shape =
      blurred ? box_shadow::shadow_shape(rect.x0, rect.y0, rect.x1, rect.y1, radius, std_dev) : box_shadow::ShadowShape{};
  const std::optional<quenna::context::ImageId> image = blurred ? shadow_texture(shape) : std::nullopt;
  if (!image) {
    draw_feathered_shadow(rect, color, radius, std_dev);
  } else {
    // The blurred shape from its texture, region by region, each only where the clip lets it show:
    // a shadow is drawn through many small clips.
    for (const box_shadow::PatchRegion& region : box_shadow::patch_regions(shape)) {
      const std::optional<geom::Rect> area = within_scissor(transform, {region.x0, region.y0, region.x1, region.y1});
      if (!area) continue;
      Paint paint = Paint::color(to_quenna(color));
      paint.image = *image;
      // The paint is placed by the whole region and the path by the clipped area, so clipping
      // neither shifts nor stretches the image.
      paint.xform = quenna::math::Transform::translate(float(region.image_x), float(region.image_y));
      paint.extent = {float(region.image_width), float(region.image_height)};
      paint.radius = 0;
      paint.feather = 0;
      context.set_fill_paint(paint);
      convert::build_quenna_path(context, *area);
      timed(fill_time, [&] { (void)context.fill(renderer, quenna::context::FillRule::NonZero); });
    }
  }
  // A shadow counts as one fill however many regions it took, while the time of each region's fill
  // is added to fill_time.
  fills += 1;
  context.restore();
}

}  // namespace ambrel_quennor::paint_scene
