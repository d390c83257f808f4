#pragma once

// Conversions from the SVG render tree's types to the scene interface's: transforms, outlines,
// brushes, stroke styles and raster images.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "ambrel/affine.h"
#include "ambrel/image.h"
#include "ambrel/path_el.h"
#include "ambrel/shape.h"
#include "ambrel/stroke.h"
#include "ambrel/types.h"
#include "image_decode/image.h"
#include "svg_tree/tree.h"

namespace ambrel_svg::util {

// Term by term, widened to double.
[[nodiscard]] ambrel::geom::Affine to_affine(const svg_tree::Transform& t);

// A path's data as a scene shape, read in place: its segments in order as path elements in
// double precision, where after a close the next segment starts with a move to the closed
// subpath's start (the current point returns there). Nothing is copied, so that a huge path is
// not held a second time for each draw.
class PathOutline {
 public:
  explicit PathOutline(const svg_tree::PathData& path) : path_(&path) {}

  [[nodiscard]] ambrel::geom::Rect bounding_box() const;
  template <class F>
  void for_each_path_element(double /*tolerance*/, F&& f) const {
    using Kind = svg_tree::PathSegment::Kind;
    using ambrel::geom::PathEl;
    const auto point = [](svg_tree::Point p) { return ambrel::geom::Point{p.x, p.y}; };
    ambrel::geom::Point subpath_start{};
    bool after_close = false;
    for (const svg_tree::PathSegment& s : path_->segments()) {
      if (after_close && s.kind != Kind::MoveTo) f(PathEl::move_to(subpath_start));
      after_close = false;
      switch (s.kind) {
        case Kind::MoveTo:
          subpath_start = point(s.p[0]);
          f(PathEl::move_to(subpath_start));
          break;
        case Kind::LineTo: f(PathEl::line_to(point(s.p[0]))); break;
        case Kind::QuadTo: f(PathEl::quad_to(point(s.p[0]), point(s.p[1]))); break;
        case Kind::CubicTo: f(PathEl::curve_to(point(s.p[0]), point(s.p[1]), point(s.p[2]))); break;
        case Kind::Close:
          f(PathEl::close_path());
          after_close = true;
          break;
      }
    }
  }

 private:
  const svg_tree::PathData* path_;
};

// A paint with its opacity as a brush and the brush's transform; none for a pattern. A radial
// gradient runs from radius 0 at the focal point to radius r around the centre. Gradient
// coordinates may come scaled up, with the brush transform scaled down to match.
[[nodiscard]] std::optional<std::pair<ambrel::types::Paint, ambrel::geom::Affine>> to_brush(const svg_tree::Paint& paint,
                                                                                            float opacity);

[[nodiscard]] ambrel::types::Stroke to_stroke(const svg_tree::Stroke& stroke);

// The encoded bytes decoded with the format the tree names, as 8-bit RGBA.
[[nodiscard]] std::expected<image_decode::Image, image_decode::DecodeError> decode_raw_raster_image(
    const svg_tree::RasterImage& image);

// Pixels as an image brush whose blob has a fresh process-unique id.
[[nodiscard]] ambrel::types::ImageBrush into_image(image_decode::Image image);

using DecodedImage = std::expected<ambrel::types::ImageBrush, image_decode::DecodeError>;

// The image decoded once and kept while its encoded bytes live: every frame then draws the same
// blob id, which the scene's texture cache knows, instead of uploading a new texture per frame.
[[nodiscard]] std::shared_ptr<const DecodedImage> decoded_image(const svg_tree::RasterImage& image);

}  // namespace ambrel_svg::util
