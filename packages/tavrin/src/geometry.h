/*
 * Supplies small value types templated on their scalar, so one Size can hold plain floats or
 * optional ones, and free functions that combine them. The axis_of overloads choose an axis at run
 * time, which lets an algorithm be written once for both directions. The scalar maybe_* functions
 * carry the rules for absent values, and the size overloads apply them to width and height
 * separately, so a size may be definite in one axis and indefinite in the other. The functions
 * keep no state.
 */
#pragma once

// Geometric records shared by every layout algorithm: sizes, points, four-sided edges and the start
// and end of a line, with the optional-value arithmetic that intrinsic sizing needs (an absent value
// is an indefinite size).

#include <algorithm>
#include <optional>

namespace tavrin {

using OptFloat = std::optional<float>;

// Members are value-initialised: a default Size<float> is 0 by 0, while a default OptSize is
// indefinite in both axes.
template <class T>
struct Size {
  T width{};
  T height{};
  friend bool operator==(const Size&, const Size&) = default;
};

template <class T>
struct Point {
  T x{};
  T y{};
  friend bool operator==(const Point&, const Point&) = default;
};

// The order is left, right, top, bottom, not the top, right, bottom, left of CSS shorthands. Brace
// initialisers such as the one in operator+ fill it by position, so reordering the members would
// silently swap edges.
template <class T>
struct Rect {
  T left{};
  T right{};
  T top{};
  T bottom{};
  friend bool operator==(const Rect&, const Rect&) = default;
};

template <class T>
struct Line {
  T start{};
  T end{};
  friend bool operator==(const Line&, const Line&) = default;
};

using OptSize = Size<OptFloat>;

// The two axes of a box. Flex and grid layout speak of main and cross axes in terms of these.
enum class AbsoluteAxis { Horizontal, Vertical };

[[nodiscard]] constexpr AbsoluteAxis other_axis(AbsoluteAxis axis) noexcept {
  return axis == AbsoluteAxis::Horizontal ? AbsoluteAxis::Vertical : AbsoluteAxis::Horizontal;
}

// Returns a reference into the argument, so a caller can assign to the chosen axis through it.
template <class T>
[[nodiscard]] constexpr T& axis_of(Size<T>& size, AbsoluteAxis axis) noexcept {
  return axis == AbsoluteAxis::Horizontal ? size.width : size.height;
}
template <class T>
[[nodiscard]] constexpr const T& axis_of(const Size<T>& size, AbsoluteAxis axis) noexcept {
  return axis == AbsoluteAxis::Horizontal ? size.width : size.height;
}
template <class T>
[[nodiscard]] constexpr T& axis_of(Point<T>& point, AbsoluteAxis axis) noexcept {
  return axis == AbsoluteAxis::Horizontal ? point.x : point.y;
}
template <class T>
[[nodiscard]] constexpr const T& axis_of(const Point<T>& point, AbsoluteAxis axis) noexcept {
  return axis == AbsoluteAxis::Horizontal ? point.x : point.y;
}
// Unlike the Size and Point overloads this builds a new Line, so writing to the result leaves the
// rectangle as it was.
template <class T>
[[nodiscard]] constexpr Line<T> axis_of(const Rect<T>& rect, AbsoluteAxis axis) noexcept {
  return axis == AbsoluteAxis::Horizontal ? Line<T>{rect.left, rect.right} : Line<T>{rect.top, rect.bottom};
}

[[nodiscard]] constexpr float horizontal_sum(const Rect<float>& r) noexcept { return r.left + r.right; }
[[nodiscard]] constexpr float vertical_sum(const Rect<float>& r) noexcept { return r.top + r.bottom; }
[[nodiscard]] constexpr Size<float> sum_axes(const Rect<float>& r) noexcept {
  return {horizontal_sum(r), vertical_sum(r)};
}
[[nodiscard]] constexpr float axis_sum(const Rect<float>& r, AbsoluteAxis axis) noexcept {
  return axis == AbsoluteAxis::Horizontal ? horizontal_sum(r) : vertical_sum(r);
}
[[nodiscard]] constexpr Rect<float> operator+(const Rect<float>& a, const Rect<float>& b) noexcept {
  return {a.left + b.left, a.right + b.right, a.top + b.top, a.bottom + b.bottom};
}
[[nodiscard]] constexpr Size<float> operator+(const Size<float>& a, const Size<float>& b) noexcept {
  return {a.width + b.width, a.height + b.height};
}
// Does not stop at zero: 20 minus 30 gives -10, so a caller that needs a real extent has to floor
// the result.
[[nodiscard]] constexpr Size<float> operator-(const Size<float>& a, const Size<float>& b) noexcept {
  return {a.width - b.width, a.height - b.height};
}

// Optional-value arithmetic: an absent operand leaves the other side unchanged (for min, max and
// clamping) or makes the result absent (for sums of an absent size).
[[nodiscard]] inline float maybe_min(float value, OptFloat limit) noexcept {
  return limit ? std::min(value, *limit) : value;
}
[[nodiscard]] inline float maybe_max(float value, OptFloat limit) noexcept {
  return limit ? std::max(value, *limit) : value;
}
// Clamps like CSS min/max sizes: the minimum wins over the maximum.
[[nodiscard]] inline float maybe_clamp(float value, OptFloat min, OptFloat max) noexcept {
  // Applying the maximum first gives the minimum the last word: 70 with a minimum of 80 and a
  // maximum of 60 becomes 60, then 80.
  return maybe_max(maybe_min(value, max), min);
}
// An indefinite value stays indefinite even when a minimum is present; the limits act only on a
// size that is already known.
[[nodiscard]] inline OptFloat maybe_clamp(OptFloat value, OptFloat min, OptFloat max) noexcept {
  if (!value) return std::nullopt;
  return maybe_clamp(*value, min, max);
}
[[nodiscard]] inline OptFloat maybe_add(OptFloat value, float delta) noexcept {
  if (!value) return std::nullopt;
  return *value + delta;
}
[[nodiscard]] inline OptFloat maybe_sub(OptFloat value, float delta) noexcept {
  if (!value) return std::nullopt;
  return *value - delta;
}
// The roles are reversed from the overload taking a plain value: here the value may be absent and
// the limit is always there. An absent value stays absent instead of becoming the limit.
[[nodiscard]] inline OptFloat maybe_max(OptFloat value, float limit) noexcept {
  if (!value) return std::nullopt;
  return std::max(*value, limit);
}
// Tests presence, not magnitude: a present 0 is kept and does not fall through to the other value.
[[nodiscard]] inline OptFloat or_else(OptFloat value, OptFloat other) noexcept { return value ? value : other; }

// Each axis falls back by itself, so the result can take its width from one operand and its height
// from the other.
[[nodiscard]] inline OptSize or_else(const OptSize& a, const OptSize& b) noexcept {
  return {or_else(a.width, b.width), or_else(a.height, b.height)};
}
[[nodiscard]] inline OptSize maybe_clamp(const OptSize& v, const OptSize& min, const OptSize& max) noexcept {
  return {maybe_clamp(v.width, min.width, max.width), maybe_clamp(v.height, min.height, max.height)};
}
[[nodiscard]] inline Size<float> maybe_clamp(const Size<float>& v, const OptSize& min, const OptSize& max) noexcept {
  return {maybe_clamp(v.width, min.width, max.width), maybe_clamp(v.height, min.height, max.height)};
}
[[nodiscard]] inline OptSize maybe_sub(const OptSize& v, const Size<float>& d) noexcept {
  return {maybe_sub(v.width, d.width), maybe_sub(v.height, d.height)};
}
[[nodiscard]] inline OptSize maybe_add(const OptSize& v, const Size<float>& d) noexcept {
  return {maybe_add(v.width, d.width), maybe_add(v.height, d.height)};
}
[[nodiscard]] inline OptSize maybe_max(const OptSize& v, const Size<float>& d) noexcept {
  return {maybe_max(v.width, d.width), maybe_max(v.height, d.height)};
}
[[nodiscard]] inline Size<float> max_each(const Size<float>& a, const Size<float>& b) noexcept {
  return {std::max(a.width, b.width), std::max(a.height, b.height)};
}
[[nodiscard]] inline OptSize to_opt(const Size<float>& v) noexcept { return {v.width, v.height}; }
[[nodiscard]] inline Size<float> value_or(const OptSize& v, const Size<float>& d) noexcept {
  return {v.width.value_or(d.width), v.height.value_or(d.height)};
}

}  // namespace tavrin
