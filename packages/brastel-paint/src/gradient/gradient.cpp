/*
 * Turns a CSS gradient into a brush for one box: colour stops at offsets along a line, radius or
 * turn, plus a transform where the shape is built around the origin. The entry point picks a
 * builder by gradient kind; the builder works out the geometry in device pixels, then has item
 * positions turned into fractions and passed to one shared routine for the stop and hint rules.
 * That routine appends to the gradient it is given and returns a first and last offset. Repeating
 * stops are stretched to run from 0 to 1, so the builder must fit its geometry to those two
 * numbers afterwards.
 */
#include "brastel_paint/gradient/gradient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace brastel_paint::gradient {

namespace {

using ::cressa::GradientItem;
using ::cressa::Keyword;
using ::cressa::LengthPercentage;

constexpr double pi = std::numbers::pi;

// The colour is resolved against the current one first, so mixing works on plain channel values.
types::Color srgb(const ::cressa::Color& c, const ::cressa::Color& current) {
  const ::cressa::Color r = c.resolve(current);
  return {r.r, r.g, r.b, r.a};
}

// Converting a double outside the float range is undefined in C++, so a huge angle is held at the
// largest float first.
float clamp_to_float(double v) {
  constexpr double big = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(v, -big, big));
}

// A t of 0 gives `a` and 1 gives `b`. Alpha is mixed like the colour channels, without
// premultiplying.
types::Color mix(const types::Color& a, const types::Color& b, double t) {
  const auto m = [&](float x, float y) { return static_cast<float>(x + (y - x) * t); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// The stop rules shared by every kind, over positions already turned into fractions of the line
// (none for an item that is skipped).
std::pair<float, float> build_stops(const ::cressa::Color& current, std::span<const GradientItem> items,
                                    std::span<const std::optional<double>> positions, types::Gradient& target,
                                    bool repeating) {
  std::vector<types::ColorStop>& stops = target.stops;
  // Stops already in the target stay untouched: the counts and the rescaling below start at this
  // index.
  const std::size_t begin = stops.size();
  std::optional<double> hint;
  bool first = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A skipped item adds no stop and does not count as the first colour.
    if (!positions[i]) continue;
    const double t = *positions[i];
    if (items[i].is_hint) {
      hint = t;
      continue;
    }
    const types::Color c = srgb(items[i].color, current);
    // Unless it repeats, the gradient is filled from the start of the line: a first colour at 0.3
    // also gets a stop at 0.
    if (first && !repeating && t != 0) stops.push_back({0.0f, c});
    first = false;
    // A hint with no stop before it has no colour to blend from, so the stop is added plainly and
    // the hint dropped.
    if (!hint || stops.size() == begin) {
      stops.push_back({static_cast<float>(t), c});
      hint.reset();
      continue;
    }
    // GCC 12 wrongly warns that the hint may be used uninitialized in the steps below (at one line at -O2,
    // at another at -O3): `h` is its value, taken once the optional is known to hold one.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    const double h = *hint;
    hint.reset();
    const double q = stops.back().offset;
    const types::Color c0 = stops.back().color;
    if (h <= q) {
      // The colour changes at once at the hint.
      const std::size_t count = stops.size() - begin;
      // A lone first stop is replaced, since its colour would cover no length. The same goes for
      // the later of two stops that already end at the hint. Otherwise the old stop stays: red 0,
      // green 0.5, hint 0.5, blue 1 gives red 0, green 0.5, blue 0.5, blue 1.
      if (count == 1 || (count >= 2 && stops[stops.size() - 2].offset == static_cast<float>(h))) stops.pop_back();
      stops.push_back({static_cast<float>(h), c});
      stops.push_back({static_cast<float>(t), c});
    } else if (h >= t) {
      // A hint at or past the next colour holds the old colour up to `t` and switches there, with
      // two stops at one offset.
      stops.push_back({static_cast<float>(t), c0});
      stops.push_back({static_cast<float>(t), c});
    } else if (h == (q + t) / 2) {
      // A hint halfway needs no samples, because the exponent below would be 1, a straight blend.
      stops.push_back({static_cast<float>(t), c});
    } else {
      // CSS Images 4, 3.5.3: the hint moves the midpoint; the curve is sampled nine times.
      const double rel = (h - q) / (t - q);
      // The exponent makes the blend exactly half at the hint. With q = 0, t = 1 and h = 0.25 it
      // is 0.5, and 0.25 to the power 0.5 is 0.5. The branches above leave only hints strictly
      // between the two stops, so both logarithms are finite and negative.
      const double e = std::log(0.5) / std::log(rel);
      const auto sample = [&](double x) {
        stops.push_back({static_cast<float>(x), mix(c0, c, std::pow((x - q) / (t - q), e))});
      };
      // The longer side of the hint gets seven samples and the shorter two, in rising order as
      // stops need. With h = 0.75 on a line from 0 to 1 they run from 0.404 to 0.75 (k = 13 is the
      // hint itself), then 0.833 and 0.917.
      if (rel > 0.5) {
        for (int k = 7; k <= 13; ++k) sample(q + (h - q) * k / 13.0);
        sample(h + (t - h) / 3.0);
        sample(h + 2.0 * (t - h) / 3.0);
      } else {
        // The mirror case: h = 0.25 gives 0.083 and 0.167, then 0.25 (k = 0 is the hint) up to
        // 0.596.
        sample(q + (h - q) / 3.0);
        sample(q + 2.0 * (h - q) / 3.0);
        for (int k = 0; k <= 6; ++k) sample(h + (t - h) * k / 13.0);
      }
      stops.push_back({static_cast<float>(t), c});
    }
#pragma GCC diagnostic pop
  }
  const std::size_t count = stops.size() - begin;
  if (repeating && count >= 2) {
    const float f = stops[begin].offset;
    const float l = stops.back().offset;
    if (!(f == 0 && l == 1)) {
      // The first stop moves to 0 and the last to 1. Offsets 0.2, 0.3 and 0.6 give a factor of 2.5
      // and become 0, 0.25 and 1.
      const float k = std::max(1.0f / (l - f), 1e-7f);
      for (std::size_t i = begin; i < stops.size(); ++i) stops[i].offset = (stops[i].offset - f) * k;
    }
    // These are the offsets from before the rescaling, which the caller needs to place the
    // shortened gradient.
    return {f, l};
  }
  // The last colour is held to the end of the line. A single stop is left as it is.
  if (!repeating && count >= 2 && stops.back().offset < 1) stops.push_back({1.0f, stops.back().color});
  return {0.0f, 1.0f};
}

// `length` must not be zero. Percentages are stored as fractions (0.5 for half), so only lengths
// and calc results are divided.
double fraction_of(const LengthPercentage& lp, double length) {
  switch (lp.kind) {
    case LengthPercentage::Kind::Length: return lp.length / length;
    case LengthPercentage::Kind::Percentage: return lp.percent;
    case LengthPercentage::Kind::Calc: return lp.resolve(static_cast<float>(length)) / length;
  }
  return 0;
}

// A length in device pixels: lengths times the scale, percentages of the basis (device pixels).
double device_length(const LengthPercentage& lp, double basis, double scale) {
  switch (lp.kind) {
    case LengthPercentage::Kind::Length: return lp.length * scale;
    case LengthPercentage::Kind::Percentage: return lp.percent * basis;
    // A calc mixes CSS pixels with percentages, so it is resolved in CSS pixels and scaled
    // afterwards: at scale 2 and a basis of 400, half plus 10px is 110, which gives 220.
    case LengthPercentage::Kind::Calc: return lp.resolve(static_cast<float>(basis / scale)) * scale;
  }
  return 0;
}

FennickGradient linear(const ::cressa::Gradient& g, const geom::Rect& box, const ::cressa::Color& current,
                       double scale) {
  const geom::Point c = box.center();
  geom::Point start;
  geom::Point end;
  using Direction = ::cressa::Gradient::Direction;
  if (g.direction == Direction::Angle) {
    const double th = g.angle * pi / 180.0;
    // Half the line is the box's half extents projected on its direction, so the outermost corners
    // fall on offsets 0 and 1. A 200 by 100 box at 90 degrees gives 100, a line from edge to edge.
    // Angle 0 points up and y grows downwards, hence the minus on the cosine for the end.
    const double half = box.width() / 2 * std::abs(std::sin(th)) + box.height() / 2 * std::abs(std::cos(th));
    start = {c.x - std::sin(th) * half, c.y + std::cos(th) * half};
    end = {c.x + std::sin(th) * half, c.y - std::cos(th) * half};
  } else {
    const auto x_of = [&](Keyword k) { return k == Keyword::Left ? box.x0 : box.x1; };
    const auto y_of = [&](Keyword k) { return k == Keyword::Top ? box.y0 : box.y1; };
    const auto opposite = [](Keyword k) {
      switch (k) {
        case Keyword::Left: return Keyword::Right;
        case Keyword::Right: return Keyword::Left;
        case Keyword::Top: return Keyword::Bottom;
        default: return Keyword::Top;
      }
    };
    const bool has_x = g.side_x == Keyword::Left || g.side_x == Keyword::Right;
    const bool has_y = g.side_y == Keyword::Top || g.side_y == Keyword::Bottom;
    if (has_x && has_y) {
      start = {x_of(opposite(g.side_x)), y_of(opposite(g.side_y))};
      end = {x_of(g.side_x), y_of(g.side_y)};
    } else if (has_x) {
      start = {x_of(opposite(g.side_x)), c.y};
      end = {x_of(g.side_x), c.y};
    } else {
      // With no side given the line runs from top to bottom.
      const Keyword side = has_y ? g.side_y : Keyword::Bottom;
      start = {c.x, y_of(opposite(side))};
      end = {c.x, y_of(side)};
    }
  }
  FennickGradient out{types::Gradient::linear(start, end), std::nullopt};
  out.gradient.extend = g.repeating ? types::Extend::Repeat : types::Extend::Pad;
  // Stop positions given as lengths are CSS pixels, so the device length is scaled back.
  const double length = (end - start).hypot() / scale;
  const auto [f, l] = resolve_color_stops(current, g.items, length, out.gradient, g.repeating);
  if (g.repeating && out.gradient.stops.size() >= 2) {
    // The stops now run from 0 to 1, so the line is cut to the part they covered. On a 200px line
    // with stops at 20px and 60px, f = 0.1 and l = 0.3, and the new line goes from 20px to 60px.
    out.gradient.kind = types::LinearGradientPosition{start + (end - start) * f, end + (start - end) * (1 - l)};
  }
  return out;
}

FennickGradient radial(const ::cressa::Gradient& g, const geom::Rect& box, const ::cressa::Color& current,
                       double scale) {
  const geom::Point c = get_translation(g.position, box, scale);
  const double px = c.x - box.x0;
  const double py = c.y - box.y0;
  const double k_near = std::min(px, box.width() - px);
  const double i_far = std::max(px, box.width() - px);
  const double l_near = std::min(py, box.height() - py);
  const double j_far = std::max(py, box.height() - py);
  double rx = 0;
  double ry = 0;
  const bool circle = g.shape == ::cressa::Gradient::Shape::Circle;
  if (g.extent != Keyword::None) {
    switch (g.extent) {
      case Keyword::ClosestSide:
        rx = circle ? std::min(k_near, l_near) : k_near;
        ry = circle ? rx : l_near;
        break;
      case Keyword::FarthestSide:
        rx = circle ? std::max(i_far, j_far) : i_far;
        ry = circle ? rx : j_far;
        break;
      case Keyword::ClosestCorner:
        // An ellipse through a corner keeps the proportions of the one that touches the sides.
        // Both radii times the square root of 2 do that, since each axis then adds one half to the
        // ellipse equation.
        rx = circle ? std::hypot(k_near, l_near) : k_near * std::numbers::sqrt2;
        ry = circle ? rx : l_near * std::numbers::sqrt2;
        break;
      default:
        rx = circle ? std::hypot(i_far, j_far) : i_far * std::numbers::sqrt2;
        ry = circle ? rx : j_far * std::numbers::sqrt2;
        break;
    }
  } else if (circle) {
    rx = ry = g.radius_x.length * scale;
  } else {
    rx = device_length(g.radius_x, box.width(), scale);
    ry = device_length(g.radius_y, box.height(), scale);
  }
  // The gradient is a unit circle at the origin; the brush transform gives it its radii and its
  // centre.
  FennickGradient out{types::Gradient{types::RadialGradientPosition{{0, 0}, 0.0f, {0, 0}, 1.0f}, types::Extend::Pad, {}},
                      std::nullopt};
  out.gradient.extend = g.repeating ? types::Extend::Repeat : types::Extend::Pad;
  // Stop lengths are measured along the x radius, for an ellipse too.
  const auto [f, l] = resolve_color_stops(current, g.items, rx / scale, out.gradient, g.repeating);
  // After rescaling, the unit radius stands for the stops' span only. With stops at 0 and 20px on
  // a 100px radius the span is 0.2, so the circle repeats every 20px.
  const double span = g.repeating && out.gradient.stops.size() >= 2 ? l - f : 1.0;
  out.brush_transform = geom::Affine::translate(c.to_vec2()) * geom::Affine::scale_non_uniform(rx * span, ry * span);
  return out;
}

FennickGradient conic(const ::cressa::Gradient& g, const geom::Rect& box, const ::cressa::Color& current,
                      double scale) {
  FennickGradient out{types::Gradient::sweep({0, 0}, 0.0f, static_cast<float>(2 * pi)), std::nullopt};
  out.gradient.extend = g.repeating ? types::Extend::Repeat : types::Extend::Pad;
  const auto [f, l] = resolve_conic_color_stops(current, g.items, out.gradient, g.repeating);
  if (g.repeating && out.gradient.stops.size() >= 2 && !(f == 0 && l == 1)) {
    // The sweep is narrowed to the arc the stops covered: stops from 0 to 90 degrees give l = 0.25
    // and an end angle of a quarter turn.
    out.gradient.kind = types::SweepGradientPosition{{0, 0}, static_cast<float>(f * 2 * pi), static_cast<float>(l * 2 * pi)};
  }
  const double from = clamp_to_float(g.from_angle * pi / 180.0);
  // CSS starts a conic gradient at the top, and the quarter turn back brings the positive x
  // direction there. The rotation is applied before the move, so it turns about the gradient's own
  // centre.
  out.brush_transform = geom::Affine::translate(get_translation(g.position, box, scale).to_vec2()) * geom::Affine::rotate(from - pi / 2);
  return out;
}

}  // namespace

geom::Point get_translation(const ::cressa::Position& position, const geom::Rect& box, double scale) {
  return {box.x0 + device_length(position.x, box.width(), scale), box.y0 + device_length(position.y, box.height(), scale)};
}

std::pair<float, float> resolve_color_stops(const ::cressa::Color& current_color, std::span<const GradientItem> items,
                                            double length, types::Gradient& target, bool repeating) {
  std::vector<std::optional<double>> positions(items.size());
  // A single item divides by 1 instead of 0 and lands at offset 0.
  const double n = items.size() > 1 ? static_cast<double>(items.size() - 1) : 1.0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].has_position) {
      positions[i] = static_cast<double>(i) / n;
    } else if (length != 0) {
      positions[i] = fraction_of(items[i].position, length);
    }
  }
  return build_stops(current_color, items, positions, target, repeating);
}

std::pair<float, float> resolve_conic_color_stops(const ::cressa::Color& current_color,
                                                  std::span<const GradientItem> items, types::Gradient& target,
                                                  bool repeating) {
  std::vector<std::optional<double>> positions(items.size());
  const double n = items.size() > 1 ? static_cast<double>(items.size() - 1) : 1.0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const GradientItem& item = items[i];
    if (!item.has_position) {
      positions[i] = static_cast<double>(i) / n;
    } else if (item.position_is_angle) {
      // Degrees become a fraction of the full turn, so 90 gives about 0.25. Each item gets a
      // position here, so none is skipped.
      positions[i] = clamp_to_float(item.angle * pi / 180.0) / (2 * pi);
    } else {
      positions[i] = item.position.percent;
    }
  }
  return build_stops(current_color, items, positions, target, repeating);
}

FennickGradient to_fennick_gradient(const ::cressa::Gradient& gradient, const geom::Rect& box,
                                    const ::cressa::Color& current_color, double scale) {
  switch (gradient.kind) {
    case ::cressa::Gradient::Kind::Linear: return linear(gradient, box, current_color, scale);
    case ::cressa::Gradient::Kind::Radial: return radial(gradient, box, current_color, scale);
    case ::cressa::Gradient::Kind::Conic: return conic(gradient, box, current_color, scale);
  }
  // Reached only by a kind value outside the three cases, which is drawn as linear.
  return linear(gradient, box, current_color, scale);
}

}  // namespace brastel_paint::gradient
