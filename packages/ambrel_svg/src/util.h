#pragma once

// Conversions from the SVG render tree's types to the scene interface's: transforms, outlines,
// brushes, stroke styles and raster images.

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "ambrel/affine.h"
#include "ambrel/bez_path.h"
#include "ambrel/image.h"
#include "ambrel/stroke.h"
#include "ambrel/types.h"
#include "image_decode/image.h"
#include "svg_tree/tree.h"

namespace ambrel_svg::util {

// Term by term, widened to double.
[[nodiscard]] ambrel::geom::Affine to_affine(const svg_tree::Transform& t);

// Segments in order; after a close the next segment starts with a move to the closed subpath's
// start (the current point returns there).
[[nodiscard]] ambrel::geom::BezPath to_bez_path(const svg_tree::PathData& path);

// A paint with its opacity as a brush and the brush's transform; none for a pattern. A radial
// gradient runs from radius 0 at the focal point to radius r around the centre.
[[nodiscard]] std::optional<std::pair<ambrel::types::Paint, ambrel::geom::Affine>> to_brush(const svg_tree::Paint& paint,
                                                                                            float opacity);

[[nodiscard]] ambrel::types::Stroke to_stroke(const svg_tree::Stroke& stroke);

// The encoded bytes decoded with the format the tree names, as 8-bit RGBA.
[[nodiscard]] std::expected<image_decode::Image, image_decode::DecodeError> decode_raw_raster_image(
    const svg_tree::RasterImage& image);

// Pixels as an image brush whose blob has a fresh process-unique id.
[[nodiscard]] ambrel::types::ImageBrush into_image(image_decode::Image image);

}  // namespace ambrel_svg::util
