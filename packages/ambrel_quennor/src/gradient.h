#pragma once

// Gradients of the scene on the vector context. The context's own gradients have two colours and
// continue their end colours beyond them; a gradient that is just that (two stops, padded, at least
// a unit long) is drawn as one. Every other gradient, of any number of stops and any spread, reads
// its colours from a ramp: a texture one texel high holding the gradient's colours from its first
// stop to its last, made once and kept across frames by its texels. Sweep gradients are drawn in
// their first colour and radial ones about their end circle's centre (the focal point is not
// drawn).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ambrel/affine.h"
#include "ambrel/gradient.h"
#include "ambrel_quennor/caches.h"
#include "quenna/paint.h"
#include "quennor/renderer.h"

namespace ambrel_quennor::gradient {

struct RampKeyHash {
  SeededHash hash;
  [[nodiscard]] std::size_t operator()(const std::vector<std::uint8_t>& key) const;
};

// Ramp textures by what makes their texels: their width, the stops, their span and how they mix.
using RampTextures = KeptTextures<std::vector<std::uint8_t>, RampKeyHash, 64>;

// The stops as they are drawn: an offset that is not a number takes the one before it (0 for the
// first), an offset below an earlier one moves up to it (SVG 1.1 section 13.2.4, CSS Images 3
// section 3.4.3), offsets are limited to ±10^6 and colour components to 0..1.
void drawn_stops(std::span<const ambrel::types::ColorStop> stops, std::vector<ambrel::types::ColorStop>& out);

// The part of the gradient a ramp holds, in stop offsets: 0 to 1 for a gradient that repeats or
// reflects; for a padded one also the stops beyond them.
struct Span {
  double first = 0;
  double last = 1;
};
[[nodiscard]] Span ramp_span(std::span<const ambrel::types::ColorStop> stops, ambrel::types::Extend extend);

// Texels of a ramp over a gradient `device_length` device pixels long: about sixteen per pixel, a
// power of two from 16 to 4096.
[[nodiscard]] std::uint32_t ramp_width(double device_length);

// The RGBA texels, premultiplied, of `width` (at least 2) texels over the span: texel k holds the
// colour at first + k / (width − 1) × (last − first). Stops as `drawn_stops` gives them (at least
// one).
void ramp_texels(std::span<const ambrel::types::ColorStop> stops, Span span, std::uint32_t width,
                 ambrel::types::InterpolationAlphaSpace space, std::vector<std::uint8_t>& out);

// The context's two-colour gradient between the first and the last stop, over the whole gradient
// (what glyph runs take, whose colour is the paint's inner colour).
[[nodiscard]] quenna::context::Paint two_colour_paint(const ambrel::types::Gradient& gradient);

// What fills and strokes paint a gradient with: the context's two-colour gradient when it draws the
// gradient as it is, otherwise a ramp paint. `brush_to_device` maps the gradient's space to device
// pixels (it sizes the ramp).
class GradientPainter {
 public:
  GradientPainter(RampTextures& ramps, quennor::nvgimpl::RendererCtx& renderer) : ramps_(ramps), renderer_(renderer) {}

  [[nodiscard]] quenna::context::Paint paint(const ambrel::types::Gradient& gradient,
                                             const ambrel::geom::Affine& brush_to_device);

 private:
  // The ramp texture of `width` texels over the span of the stops (see ramp_texels), made when it
  // is new, or none when it cannot be.
  [[nodiscard]] std::optional<quenna::context::ImageId> ramp_texture(std::span<const ambrel::types::ColorStop> stops,
                                                                     Span span, std::uint32_t width,
                                                                     ambrel::types::InterpolationAlphaSpace space);

  RampTextures& ramps_;
  quennor::nvgimpl::RendererCtx& renderer_;
  // Scratch of every gradient of the frame: its stops as drawn, the key of the ramp being looked
  // up, and the texels of a ramp being made.
  std::vector<ambrel::types::ColorStop> stops_;
  std::vector<std::uint8_t> key_;
  std::vector<std::uint8_t> texels_;
};

}  // namespace ambrel_quennor::gradient
