/*
 * Turns render-tree values into scene values. Paints become a brush plus its transform, with
 * opacity folded into 8-bit alpha steps on the way, and strokes are copied field by field. Raster
 * images go through decoded_image, which looks in a process-wide cache and on a miss runs
 * decode_raw_raster_image and then into_image. That cache and its mutex are the only state shared
 * between calls; the other conversions depend on their arguments alone.
 */
#include "ambrel_svg/util.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace ambrel_svg::util {

using ambrel::geom::Affine;
using ambrel::geom::Point;

Affine to_affine(const svg_tree::Transform& t) { return Affine({t.a, t.b, t.c, t.d, t.e, t.f}); }

// A path without bounds gives the default Rect, so callers get a box in either case. The path is
// read through a plain pointer and must outlive this object.
ambrel::geom::Rect PathOutline::bounding_box() const {
  const std::optional<svg_tree::Rect> b = path_->bounds();
  return b ? ambrel::geom::Rect{b->left, b->top, b->right, b->bottom} : ambrel::geom::Rect{};
}

namespace {

// Rounds half up to a 1/255 step: 0.5 gives 127.5 + 0.5 = 128, so 128/255. The cap keeps an
// opacity above 1 at full alpha.
float alpha_of(float opacity) {
  return float(std::min(255.0, std::trunc(double(opacity) * 255.0 + 0.5))) / 255.0f;
}

ambrel::types::Color color_of(svg_tree::Color c, float alpha) {
  return {c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, alpha};
}

// Stop opacity and paint opacity are multiplied before the one rounding, so the error is not taken
// twice: 0.5 x 0.5 = 0.25 gives 63.75 + 0.5, truncated to 64, so 64/255.
std::vector<ambrel::types::ColorStop> stops_of(const svg_tree::BaseGradient& g, float opacity) {
  std::vector<ambrel::types::ColorStop> stops;
  stops.reserve(g.stops.size());
  for (const svg_tree::Stop& s : g.stops) {
    const double product = double(s.opacity) * opacity;
    // Tested before the clamp because std::clamp hands a NaN straight through; a product that is
    // not finite makes the stop transparent.
    const float alpha = std::isfinite(product)
                            ? float(std::min(255.0, std::trunc(std::clamp(product, 0.0, 1.0) * 255.0 + 0.5)) / 255.0)
                            : 0.0f;
    stops.push_back({s.offset, color_of(s.color, alpha)});
  }
  return stops;
}

ambrel::types::Extend extend_of(svg_tree::SpreadMethod spread) {
  switch (spread) {
    case svg_tree::SpreadMethod::Pad: return ambrel::types::Extend::Pad;
    case svg_tree::SpreadMethod::Reflect: return ambrel::types::Extend::Reflect;
    case svg_tree::SpreadMethod::Repeat: return ambrel::types::Extend::Repeat;
  }
  // Reached only by a value outside the enumerators, which is then padded.
  return ambrel::types::Extend::Pad;
}

// An SVG gradient: its stops mixed as they are given, not premultiplied, as SVG renderers draw them.
ambrel::types::Gradient svg_gradient(ambrel::types::GradientKind kind, const svg_tree::BaseGradient& g, float opacity) {
  return {kind, extend_of(g.spread_method), stops_of(g, opacity), ambrel::types::InterpolationAlphaSpace::Unpremultiplied};
}

}  // namespace

// Gradient geometry is handed over in a space where it spans at least `min_extent` units, the
// brush transform scaled back to match: the same gradient, but the vector context's minimum
// gradient feather of one unit no longer blurs gradients given in bounding-box units (0..1).
constexpr double min_extent = 1024;

// The factor that brings an extent up to min_extent: 1 gives 1024, 30 gives about 34.13. Extents
// that are zero, negative, not finite or already large enough give 1, so callers can divide by the
// result.
double normalising_scale(double extent) {
  return extent > 0 && extent < min_extent && std::isfinite(extent) ? min_extent / extent : 1.0;
}

std::optional<std::pair<ambrel::types::Paint, Affine>> to_brush(const svg_tree::Paint& paint, float opacity) {
  using Result = std::pair<ambrel::types::Paint, Affine>;
  // A solid colour has no geometry, so its brush transform is the identity.
  if (const auto* c = std::get_if<svg_tree::Color>(&paint)) return Result{color_of(*c, alpha_of(opacity)), Affine{}};
  if (const auto* l = std::get_if<std::shared_ptr<const svg_tree::LinearGradient>>(&paint)) {
    const auto& g = **l;
    // The coordinates are widened before the subtraction, so the length is worked out in double.
    const double k = normalising_scale(std::hypot(double(g.x2) - g.x1, double(g.y2) - g.y1));
    // The scale by 1/k stands on the right, so it applies first and undoes k before the gradient's
    // own transform: a line from 0 to 1 is handed over as 0 to 1024 and comes back to 0 to 1.
    // Changing k on one side only would move the gradient.
    return Result{svg_gradient(ambrel::types::LinearGradientPosition{{g.x1 * k, g.y1 * k}, {g.x2 * k, g.y2 * k}}, g, opacity),
                  to_affine(g.transform) * Affine::scale(1 / k)};
  }
  if (const auto* r = std::get_if<std::shared_ptr<const svg_tree::RadialGradient>>(&paint)) {
    const auto& g = **r;
    // The radius alone sets k, but both centres are multiplied by it too; otherwise the focal
    // point would shift relative to the circle.
    const double k = normalising_scale(g.r);
    return Result{
        svg_gradient(ambrel::types::RadialGradientPosition{{g.fx * k, g.fy * k}, 0.0f, {g.cx * k, g.cy * k}, float(g.r * k)},
                     g, opacity),
        to_affine(g.transform) * Affine::scale(1 / k)};
  }
  return std::nullopt;  // patterns
}

ambrel::types::Stroke to_stroke(const svg_tree::Stroke& stroke) {
  ambrel::types::Stroke out;
  out.width = stroke.width;
  out.miter_limit = stroke.miterlimit;
  const ambrel::types::Cap cap = stroke.linecap == svg_tree::LineCap::Round    ? ambrel::types::Cap::Round
                                 : stroke.linecap == svg_tree::LineCap::Square ? ambrel::types::Cap::Square
                                                                               : ambrel::types::Cap::Butt;
  out.start_cap = out.end_cap = cap;
  switch (stroke.linejoin) {
    // MiterClip is drawn as a plain miter join.
    case svg_tree::LineJoin::Miter:
    case svg_tree::LineJoin::MiterClip: out.join = ambrel::types::Join::Miter; break;
    case svg_tree::LineJoin::Round: out.join = ambrel::types::Join::Round; break;
    case svg_tree::LineJoin::Bevel: out.join = ambrel::types::Join::Bevel; break;
  }
  // Without a dash array the pattern and offset keep their defaults; an offset on its own is not
  // passed on.
  if (stroke.dasharray) {
    out.dash_pattern.assign(stroke.dasharray->begin(), stroke.dasharray->end());
    out.dash_offset = stroke.dashoffset;
  }
  return out;
}

std::expected<image_decode::Image, image_decode::DecodeError> decode_raw_raster_image(const svg_tree::RasterImage& image) {
  if (!image.data) return std::unexpected(image_decode::DecodeError::Corrupt);
  // The bytes must be of the format the tree named.
  const auto sniffed = image_decode::sniff_format(*image.data);
  const image_decode::ImageFormat wanted = [&] {
    switch (image.format) {
      case svg_tree::ImageFormat::Png: return image_decode::ImageFormat::Png;
      case svg_tree::ImageFormat::Jpeg: return image_decode::ImageFormat::Jpeg;
      case svg_tree::ImageFormat::Gif: return image_decode::ImageFormat::Gif;
      case svg_tree::ImageFormat::Webp: return image_decode::ImageFormat::Webp;
    }
    return image_decode::ImageFormat::Png;
  }();
  // Bytes of another format than the tree names, such as JPEG data in an image marked PNG, end
  // here without being decoded.
  if (sniffed != wanted) return std::unexpected(image_decode::DecodeError::UnknownFormat);
  return image_decode::decode(*image.data);
}

// Each call makes a new blob, and so a new id, even for equal pixels. Drawing code that wants a
// stable id goes through decoded_image.
ambrel::types::ImageBrush into_image(image_decode::Image image) {
  ambrel::types::ImageData data;
  data.width = image.width;
  data.height = image.height;
  data.format = ambrel::types::ImageFormat::Rgba8;
  data.alpha_type = ambrel::types::ImageAlphaType::Alpha;
  data.data = ambrel::types::Blob::from_vector(std::move(image.rgba));
  return {std::move(data), ambrel::types::ImageSampler{}};
}

namespace {
// The source is held weakly, so the cache does not keep the encoded bytes alive and can tell when
// they are gone.
struct CachedImage {
  std::weak_ptr<const std::vector<std::uint8_t>> source;
  std::shared_ptr<const DecodedImage> decoded;
};
std::mutex cache_mutex;
// Keyed by the address of the encoded bytes, which may be reused once they are freed; a hit
// therefore also needs a matching source.
std::unordered_map<const void*, CachedImage> cache;
}  // namespace

std::shared_ptr<const DecodedImage> decoded_image(const svg_tree::RasterImage& image) {
  if (!image.data) return std::make_shared<const DecodedImage>(std::unexpected(image_decode::DecodeError::Corrupt));
  {
    std::scoped_lock lock(cache_mutex);
    auto it = cache.find(image.data.get());
    // An expired source locks to null and cannot equal image.data, so a new image at an old
    // address is not given the former one's pixels.
    if (it != cache.end() && it->second.source.lock() == image.data) return it->second.decoded;
  }
  // Decoded without the mutex, so a slow image does not hold up lookups of others. Callers that
  // miss on the same image at once each decode it, and the last to store replaces the entry.
  auto decoded = decode_raw_raster_image(image);
  // A failure is wrapped and cached like a success, so a broken image is not decoded again on
  // every frame.
  auto result = std::make_shared<const DecodedImage>(decoded ? DecodedImage(into_image(std::move(*decoded)))
                                                             : DecodedImage(std::unexpected(decoded.error())));
  std::scoped_lock lock(cache_mutex);
  // Images whose trees are gone are dropped.
  std::erase_if(cache, [](const auto& entry) { return entry.second.source.expired(); });
  cache[image.data.get()] = {image.data, result};
  return result;
}

}  // namespace ambrel_svg::util
