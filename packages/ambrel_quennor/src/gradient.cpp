#include "ambrel_quennor/gradient.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ambrel_quennor::gradient {

namespace types = ambrel::types;
namespace geom = ambrel::geom;
using quenna::context::Paint;

namespace {

constexpr double max_offset = 1e6;
constexpr std::uint32_t min_ramp_width = 16;
constexpr std::uint32_t max_ramp_width = 4096;
// Sixteen texels a device pixel: the colours between two texels are mixed linearly, exact along
// the gradient but for a hard stop, which blends over a sixteenth of a pixel and so stays as sharp
// as an aliased shape edge.
constexpr double texels_per_pixel = 16;

// A number in 0..1; one that is not a number is 0.
float unit(float v) { return v >= 0 ? (v <= 1 ? v : 1) : 0; }

quenna::context::Color to_quenna(const types::Color& c) { return {c.r, c.g, c.b, c.a}; }

quenna::math::Point to_point(geom::Point p) { return {float(p.x), float(p.y)}; }

// How far apart the gradient's space puts two points a unit apart, at most, in device pixels.
double device_scale(const geom::Affine& t) {
  const auto& m = t.coeffs();
  return std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3]));
}

quenna::context::Spread spread_of(types::Extend extend) {
  switch (extend) {
    case types::Extend::Pad: return quenna::context::Spread::Pad;
    case types::Extend::Repeat: return quenna::context::Spread::Repeat;
    case types::Extend::Reflect: return quenna::context::Spread::Reflect;
  }
  return quenna::context::Spread::Pad;
}

// The context's two-colour gradient over the part of the gradient from offset `from` to `to`.
Paint two_colour_between(const types::Gradient& gradient, double from, double to, const types::Color& inner,
                         const types::Color& outer) {
  if (const auto* linear = std::get_if<types::LinearGradientPosition>(&gradient.kind)) {
    const geom::Vec2 d = linear->end - linear->start;
    return quenna::context::to_paint(quenna::context::LinearGradient{
        to_point(linear->start + d * from), to_point(linear->start + d * to), to_quenna(inner), to_quenna(outer)});
  }
  if (const auto* radial = std::get_if<types::RadialGradientPosition>(&gradient.kind)) {
    const double r0 = radial->start_radius;
    const double dr = double(radial->end_radius) - r0;
    return quenna::context::to_paint(quenna::context::RadialGradient{
        to_point(radial->end_center), float(r0 + dr * from), float(r0 + dr * to), to_quenna(inner), to_quenna(outer)});
  }
  return Paint::color(to_quenna(inner));  // a sweep gradient: its first colour
}

// Whether the context's two-colour gradient between these two stops draws them as they are: it
// pads, mixes premultiplied colours and spreads its colours over at least one unit of its space.
bool two_colours_suffice(const types::Gradient& gradient, const types::ColorStop& a, const types::ColorStop& b) {
  if (gradient.extend != types::Extend::Pad) return false;
  if (gradient.interpolation_alpha_space == types::InterpolationAlphaSpace::Unpremultiplied &&
      a.color.a != b.color.a) {
    return false;
  }
  const double span = double(b.offset) - a.offset;
  if (const auto* linear = std::get_if<types::LinearGradientPosition>(&gradient.kind)) {
    return (linear->end - linear->start).hypot() * span >= 1;
  }
  if (const auto* radial = std::get_if<types::RadialGradientPosition>(&gradient.kind)) {
    const double r0 = radial->start_radius;
    const double dr = double(radial->end_radius) - r0;
    // Its circles must also lie about their centre with a positive mean radius.
    return dr * span >= 1 && (r0 + dr * a.offset) + (r0 + dr * b.offset) > 0;
  }
  return true;
}

}  // namespace

std::size_t RampKeyHash::operator()(const std::vector<std::uint8_t>& key) const {
  std::uint64_t h = key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + i, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < key.size(); ++i) h = (h ^ key[i]) * 0x100000001B3ull;
  return hash(h);
}

void drawn_stops(std::span<const types::ColorStop> stops, std::vector<types::ColorStop>& out) {
  out.clear();
  float previous = 0;
  for (const types::ColorStop& stop : stops) {
    float offset = std::isnan(stop.offset) ? previous : std::clamp(stop.offset, float(-max_offset), float(max_offset));
    if (!out.empty()) offset = std::max(offset, previous);
    previous = offset;
    out.push_back({offset, {unit(stop.color.r), unit(stop.color.g), unit(stop.color.b), unit(stop.color.a)}});
  }
}

Span ramp_span(std::span<const types::ColorStop> stops, types::Extend extend) {
  if (extend != types::Extend::Pad || stops.empty()) return {};
  return {std::min(0.0, double(stops.front().offset)), std::max(1.0, double(stops.back().offset))};
}

std::uint32_t ramp_width(double device_length) {
  const double texels = device_length * texels_per_pixel;
  if (!(texels > min_ramp_width)) return min_ramp_width;
  if (!(texels < max_ramp_width)) return max_ramp_width;
  return std::bit_ceil(static_cast<std::uint32_t>(std::ceil(texels)));
}

void ramp_texels(std::span<const types::ColorStop> stops, Span span, std::uint32_t width,
                 types::InterpolationAlphaSpace space, std::vector<std::uint8_t>& out) {
  out.resize(std::size_t{width} * 4);
  const auto premultiplied = [](const types::Color& c) {
    return std::array<double, 4>{double(c.r) * c.a, double(c.g) * c.a, double(c.b) * c.a, double(c.a)};
  };
  const bool mix_premultiplied = space == types::InterpolationAlphaSpace::Premultiplied;
  std::size_t next = 0;  // the first stop beyond the texel's offset
  for (std::uint32_t k = 0; k < width; ++k) {
    const double t = span.first + double(k) / (width - 1) * (span.last - span.first);
    while (next < stops.size() && stops[next].offset <= t) ++next;
    std::array<double, 4> c;
    if (next == 0) {
      c = premultiplied(stops.front().color);
    } else if (next == stops.size()) {
      c = premultiplied(stops.back().color);
    } else {
      const types::ColorStop& a = stops[next - 1];
      const types::ColorStop& b = stops[next];
      const double f = (t - a.offset) / (double(b.offset) - a.offset);  // b lies beyond t, a not
      const auto mix = [f](double x, double y) { return x + (y - x) * f; };
      if (mix_premultiplied) {
        const auto pa = premultiplied(a.color), pb = premultiplied(b.color);
        for (int i = 0; i < 4; ++i) c[i] = mix(pa[i], pb[i]);
      } else {
        c = premultiplied({float(mix(a.color.r, b.color.r)), float(mix(a.color.g, b.color.g)),
                           float(mix(a.color.b, b.color.b)), float(mix(a.color.a, b.color.a))});
      }
    }
    for (int i = 0; i < 4; ++i) out[std::size_t{k} * 4 + i] = static_cast<std::uint8_t>(std::lround(c[i] * 255));
  }
}

Paint two_colour_paint(const types::Gradient& gradient) {
  if (gradient.stops.empty()) return Paint::color({0, 0, 0, 0});
  return two_colour_between(gradient, 0, 1, gradient.stops.front().color, gradient.stops.back().color);
}

std::optional<quenna::context::ImageId> GradientPainter::ramp_texture(std::span<const types::ColorStop> stops,
                                                                       Span span, std::uint32_t width,
                                                                       types::InterpolationAlphaSpace space) {
  // The key is what the texels are made of, so that a ramp drawn again is found without making
  // its texels anew.
  key_.clear();
  const auto put = [this](const auto& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    // GCC 12 at -O3 wrongly warns that appending a value's bytes to the emptied key writes past its storage:
    // the vector grows to take them.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    key_.insert(key_.end(), bytes, bytes + sizeof value);
#pragma GCC diagnostic pop
  };
  put(width);
  put(static_cast<std::uint8_t>(space));
  put(span.first);
  put(span.last);
  for (const types::ColorStop& stop : stops) {
    put(stop.offset);
    put(stop.color.r), put(stop.color.g), put(stop.color.b), put(stop.color.a);
  }
  if (RampTextures::Entry* found = ramps_.find(key_)) return found->image;
  std::vector<quenna::context::ImageId> dropped = ramps_.make_room();
  if (dropped.empty() && ramps_.full()) {
    // Every kept ramp was drawn since the last flush: flushed, they are free to go.
    (void)renderer_.flush();
    ramps_.next_frame();
    dropped = ramps_.make_room();
  }
  for (const quenna::context::ImageId image : dropped) (void)renderer_.delete_texture(image);
  ramp_texels(stops, span, width, space, texels_);
  auto created = renderer_.create_texture(quenna::renderer::TextureType::Rgba, width, 1,
                                          quenna::renderer::IMAGE_PREMULTIPLIED,
                                          std::span<const std::uint8_t>(texels_));
  if (!created) return std::nullopt;
  ramps_.insert(key_, *created);
  return *created;
}

Paint GradientPainter::paint(const types::Gradient& gradient, const geom::Affine& brush_to_device) {
  if (std::holds_alternative<types::SweepGradientPosition>(gradient.kind) || gradient.stops.size() < 2) {
    return two_colour_paint(gradient);
  }
  drawn_stops(gradient.stops, stops_);
  const std::vector<types::ColorStop>& stops = stops_;
  if (stops.size() == 2 && two_colours_suffice(gradient, stops[0], stops[1])) {
    return two_colour_between(gradient, stops[0].offset, stops[1].offset, stops[0].color, stops[1].color);
  }

  // The ramp's t runs from 0 to 1 over the span; the paint's space is laid out so that t is its x
  // (linear) or its distance from the origin less `radius` (radial).
  const Span span = ramp_span(stops, gradient.extend);
  const double span_length = span.last - span.first;
  Paint paint = Paint::color({1, 1, 1, 1});  // radius 0, feather 1
  double device_length = 0;
  quenna::context::Ramp ramp{false, spread_of(gradient.extend)};
  if (const auto* linear = std::get_if<types::LinearGradientPosition>(&gradient.kind)) {
    const geom::Vec2 d = (linear->end - linear->start) * span_length;
    const geom::Point origin = linear->start + (linear->end - linear->start) * span.first;
    if (!(d.hypot() > 0)) return two_colour_paint(gradient);
    paint.xform = {{float(d.x), float(d.y), float(-d.y), float(d.x), float(origin.x), float(origin.y)}};
    const auto& m = brush_to_device.coeffs();
    device_length = std::hypot(m[0] * d.x + m[2] * d.y, m[1] * d.x + m[3] * d.y);
  } else {
    const auto& radial = std::get<types::RadialGradientPosition>(gradient.kind);
    const double r0 = radial.start_radius;
    // A gradient whose circles have one radius changes colour at once there.
    double dr = double(radial.end_radius) - r0;
    if (dr == 0) dr = 1e-6 * std::max(1.0, std::abs(r0));
    const double scale = std::abs(dr * span_length);
    if (!(scale > 0) || !std::isfinite(scale)) return two_colour_paint(gradient);
    paint.xform = {{float(scale), 0, 0, float(scale), float(radial.end_center.x), float(radial.end_center.y)}};
    paint.radius = float((r0 + dr * span.first) / scale);
    paint.feather = dr < 0 ? -1.0f : 1.0f;  // colours from the outside in
    ramp.radial = true;
    device_length = scale * device_scale(brush_to_device);
  }
  const std::optional<quenna::context::ImageId> image =
      ramp_texture(stops, span, ramp_width(device_length), gradient.interpolation_alpha_space);
  if (!image) return two_colour_paint(gradient);
  paint.image = *image;
  paint.ramp = ramp;
  return paint;
}

}  // namespace ambrel_quennor::gradient
