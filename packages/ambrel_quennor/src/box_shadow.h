#pragma once

// Blurred box shadows. CSS Backgrounds 3 (section 7.2) defines a shadow's blur as a Gaussian whose
// standard deviation is half the blur radius; the shadow is the shape of its rounded rectangle
// convolved with that Gaussian. The vector context draws no such fall-off, so the blurred shape
// is computed once into a small alpha texture (a nine-patch: the corners at full detail, one texel
// row and column standing for the straight edges between them) and drawn as up to nine image
// fills, each region of the texture stretched over its part of the shadow. Textures are kept
// across frames by their geometry and dropped when unused while the cache is full.

#include <array>
#include <cstdint>
#include <vector>

#include "ambrel_quennor/caches.h"
#include "quenna/paint.h"

namespace ambrel_quennor::box_shadow {

// One axis of a shadow's nine-patch, in the shadow's own space (device pixels before its transform).
struct PatchAxis {
  // Where the shadow's reach starts and ends on this axis: the rectangle grown by three standard
  // deviations.
  double start = 0;
  double end = 0;
  // Texels of the texture along the axis and the device pixels each stands for, outside the
  // stretched middle texel.
  std::uint32_t texels = 0;
  double step = 1;
  // With a middle: the texels at each end drawn one to one, the one between them stretched.
  bool stretched = false;
  std::uint32_t end_texels = 0;
};

// The texture of one shadow shape: what it is keyed by and how its axes map.
struct ShadowShape {
  PatchAxis x;
  PatchAxis y;
  double radius = 0;  // the corner radius, limited to half the shorter side
  double sigma = 0;
  // The width and height of the rectangle the texture holds (the real one, or a shorter one whose
  // straight middle is stretched), in 1/16 device pixels, with the radius and deviation likewise.
  std::array<std::int64_t, 4> key{};
};

// The nine-patch of a (x0, y0) - (x1, y1) rectangle with this corner radius blurred with deviation
// `sigma` (> 0).
[[nodiscard]] ShadowShape shadow_shape(double x0, double y0, double x1, double y1, double radius, double sigma);

// The alpha texels of a shape, rows top to bottom: the coverage of its rounded rectangle convolved
// with the Gaussian, 0 to 255.
[[nodiscard]] std::vector<std::uint8_t> shadow_texels(const ShadowShape& shape);

// A region of the shadow drawn from the texture: the device rectangle it covers and the image
// paint's placement of the whole texture for it (origin and size in the shadow's space).
struct PatchRegion {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double image_x = 0, image_y = 0, image_width = 0, image_height = 0;
};

// The one to nine regions of a shape, with the texture placed for each.
[[nodiscard]] std::vector<PatchRegion> patch_regions(const ShadowShape& shape);

struct ShadowKeyHash {
  [[nodiscard]] std::size_t operator()(const std::array<std::int64_t, 4>& key) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const std::int64_t v : key) h = (h ^ static_cast<std::uint64_t>(v)) * 0xD6E8FEB86659FD93ull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// Shadow textures by shape.
using ShadowTextures = KeptTextures<std::array<std::int64_t, 4>, ShadowKeyHash, 48>;

}  // namespace ambrel_quennor::box_shadow
