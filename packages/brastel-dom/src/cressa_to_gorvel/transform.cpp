/*
 * Builds one matrix for an element from its transform list and its separate translate, rotate and
 * scale properties, or none when there is nothing to apply. resolve_2d_transform folds the list's
 * function_matrix results together with multiply, then reads the separate properties, and last
 * wraps the product in a move to and from the origin point. A list holding a 3-D function is
 * dropped whole, while the separate properties still count. Lengths pass through device_length,
 * and numbers and angles through censored, before they enter a matrix, so a NaN from calc() does
 * not spread through the products.
 */
#include "brastel_dom/cressa_to_gorvel/transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cressa/values/transform.h"

namespace brastel_dom::cressa_to_gorvel {

namespace {

constexpr double degrees_to_radians = 0.017453292519943295;

// this x other: `other` applies first.
Affine multiply(const Affine& m, const Affine& n) {
  // The order of the factors matters: translation(10, 0) times scaling(2, 2) gives a = 2 and e =
  // 10, so x = 1 lands on 12; swapped, e would be 20 and x = 1 would land on 22.
  return {m.a * n.a + m.c * n.b,       m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
          m.b * n.c + m.d * n.d,       m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}
Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
Affine scaling(double x, double y) { return {x, 0, 0, y, 0, 0}; }
Affine rotation(double degrees) {
  const double r = degrees * degrees_to_radians;
  return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
}
Affine skewing(double x_degrees, double y_degrees) {
  // The angles cross over: the y angle feeds b, which adds x to y, and the x angle feeds c, which
  // adds y to x.
  return {1, std::tan(y_degrees * degrees_to_radians), std::tan(x_degrees * degrees_to_radians), 1, 0, 0};
}

// A length-percentage in device pixels: CSS pixels times the scale, percentages of `basis`.
double device_length(const cressa::LengthPercentage& lp, double basis, double scale) {
  // The basis is in device pixels but resolve works in CSS pixels, hence the division first. With
  // a basis of 200 at scale 2, 50% resolves against 100 to 50 and comes back as 100, while 10px
  // becomes 20.
  const double css = lp.resolve(static_cast<float>(basis / scale));
  const double v = css * scale;
  return std::isnan(v) ? 0.0 : v;
}

bool needs_3d(cressa::TransformKind k) {
  using K = cressa::TransformKind;
  // function_matrix has no case for these kinds and would treat them as the identity, so the
  // caller checks the whole list here before it multiplies anything.
  switch (k) {
    case K::Matrix3d:
    case K::TranslateZ:
    case K::Translate3d:
    case K::ScaleZ:
    case K::Scale3d:
    case K::RotateX:
    case K::RotateY:
    case K::RotateZ:
    case K::Rotate3d:
    case K::Perspective:
      return true;
    default:
      return false;
  }
}

// A number or angle of a transform: calc() can make it NaN or infinite, which would turn the whole
// matrix into NaN. CSS Values 4 (§10.9) censors a NaN result to 0 and clamps infinities to the
// largest finite value.
double censored(float v) {
  constexpr float max = std::numeric_limits<float>::max();
  // NaN is tested first because clamp's comparisons are false for it and would let it through.
  return std::isnan(v) ? 0.0 : std::clamp(v, -max, max);
}

// A missing argument takes the fallback, which callers choose as the value that leaves the matrix
// unchanged or, for scale, repeats the first number.
double number_at(const std::vector<float>& v, std::size_t i, double fallback) {
  return i < v.size() ? censored(v[i]) : fallback;
}

// The matrix of one 2-D transform function (CSS Transforms 1, §13).
Affine function_matrix(const cressa::TransformFunction& f, double width, double height, double scale) {
  using K = cressa::TransformKind;
  auto length = [&](std::size_t i, double basis) {
    return i < f.lengths.size() ? device_length(f.lengths[i], basis, scale) : 0.0;
  };
  switch (f.kind) {
    case K::Matrix:
      // The first four numbers are ratios and hold at any scale; the last two are CSS pixels, so a
      // shift of 10 at scale 2 moves 20 device pixels.
      return {number_at(f.numbers, 0, 1), number_at(f.numbers, 1, 0), number_at(f.numbers, 2, 0),
              number_at(f.numbers, 3, 1), number_at(f.numbers, 4, 0) * scale, number_at(f.numbers, 5, 0) * scale};
    case K::Translate:
      return translation(length(0, width), length(1, height));
    case K::TranslateX:
      return translation(length(0, width), 0);
    case K::TranslateY:
      return translation(0, length(0, height));
    case K::Scale: {
      // With one number the y factor repeats x, so scale(2) doubles both axes.
      const double sx = number_at(f.numbers, 0, 1);
      return scaling(sx, number_at(f.numbers, 1, sx));
    }
    case K::ScaleX:
      return scaling(number_at(f.numbers, 0, 1), 1);
    case K::ScaleY:
      return scaling(1, number_at(f.numbers, 0, 1));
    case K::Rotate:
      return rotation(number_at(f.angles, 0, 0));
    case K::Skew:
      return skewing(number_at(f.angles, 0, 0), number_at(f.angles, 1, 0));
    case K::SkewX:
      return skewing(number_at(f.angles, 0, 0), 0);
    case K::SkewY:
      return skewing(0, number_at(f.angles, 0, 0));
    default:
      return {};
  }
}

double to_f32(double v) {
  constexpr double max = std::numeric_limits<float>::max();
  // Clamping comes before the cast because converting a double outside float's range is undefined
  // behaviour.
  return static_cast<float>(std::clamp(v, -max, max));
}

}  // namespace

std::optional<Affine> resolve_2d_transform(const cressa::ComputedStyle& style, float width_px, float height_px,
                                           double scale) {
  const double width = width_px;
  const double height = height_px;
  bool any = false;

  // The transform list, unless it needs 3-D.
  Affine list;
  const std::vector<cressa::Value>& functions = cressa::list_items(style.get(cressa::PropertyId::Transform));
  bool list_usable = !functions.empty();
  // This pass runs over the full list before any product is formed, since a 3-D function late in
  // the list also voids the ones before it.
  for (const cressa::Value& v : functions) {
    const auto* f = std::get_if<cressa::Ptr<cressa::TransformFunction>>(&v);
    if (f && *f && needs_3d((*f)->kind)) list_usable = false;
  }
  if (list_usable) {
    for (const cressa::Value& v : functions) {
      const auto* f = std::get_if<cressa::Ptr<cressa::TransformFunction>>(&v);
      // Each function is multiplied on the right, so the last one in the list acts on a point
      // first.
      if (f && *f) list = multiply(list, function_matrix(**f, width, height, scale));
    }
    list = {to_f32(list.a), to_f32(list.b), to_f32(list.c), to_f32(list.d), to_f32(list.e), to_f32(list.f)};
    any = true;
  } else {
    list = {};
  }

  // The individual transform properties.
  Affine translate;
  const std::vector<cressa::Value>& t = cressa::list_items(style.get(cressa::PropertyId::Translate));
  if (!t.empty()) {
    auto at = [&](std::size_t i, double basis) {
      // Entries 0 and 1 alone are read, so a z offset has no effect; an entry that is no length
      // counts as 0.
      const auto* lp = i < t.size() ? std::get_if<cressa::LengthPercentage>(&t[i]) : nullptr;
      return lp ? device_length(*lp, basis, scale) : 0.0;
    };
    translate = translation(at(0, width), at(1, height));
    any = true;
  }
  Affine rotate;
  // A rotation with an axis is passed over by itself and does not stop the other properties from
  // applying.
  if (const auto* r = std::get_if<cressa::Ptr<cressa::Rotate>>(&style.get(cressa::PropertyId::Rotate));
      r && *r && !(*r)->has_axis) {
    rotate = rotation(censored((*r)->angle));
    any = true;
  }
  Affine scale_m;
  const std::vector<cressa::Value>& s = cressa::list_items(style.get(cressa::PropertyId::Scale));
  if (!s.empty()) {
    const float* sx = std::get_if<float>(&s[0]);
    const float* sy = s.size() > 1 ? std::get_if<float>(&s[1]) : nullptr;
    const double x = sx ? censored(*sx) : 1.0;
    scale_m = scaling(x, sy ? censored(*sy) : x);
    any = true;
  }
  if (!any) return std::nullopt;

  // transform-origin, then translate, rotate, scale and the list, then back (CSS Transforms 2, §6).
  const std::vector<cressa::Value>& o = cressa::list_items(style.get(cressa::PropertyId::TransformOrigin));
  auto origin_at = [&](std::size_t i, double basis) {
    const auto* lp = i < o.size() ? std::get_if<cressa::LengthPercentage>(&o[i]) : nullptr;
    // Without a usable origin value the centre of the box is the fixed point.
    return lp ? device_length(*lp, basis, scale) : basis / 2.0;
  };
  const double ox = origin_at(0, width);
  const double oy = origin_at(1, height);
  // The product is built left to right but acts right to left, so the move by minus the origin
  // comes first. For a box 100 wide scaled by 2 about its centre, x = 0 goes to -50, then -100,
  // then back to -50.
  Affine m = translation(ox, oy);
  m = multiply(m, translate);
  m = multiply(m, rotate);
  m = multiply(m, scale_m);
  m = multiply(m, list);
  m = multiply(m, translation(-ox, -oy));
  // The comparison is exact: a matrix that differs from the identity by rounding alone is still
  // returned.
  if (m == Affine{}) return std::nullopt;
  return m;
}

}  // namespace brastel_dom::cressa_to_gorvel
