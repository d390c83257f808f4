#pragma once

// What every shape of the scene offers: its outline as path elements (arcs flattened into cubics
// within a tolerance) and its bounding box.

#include <concepts>

#include "ambrel/bez_path.h"
#include "ambrel/path_el.h"
#include "ambrel/rect.h"

namespace ambrel::geom {

namespace detail {
struct PathElSink {
  void operator()(const PathEl&) const {}
};
}  // namespace detail

template <class S>
concept PathSource = requires(const S& source, double tolerance, detail::PathElSink sink) {
  source.for_each_path_element(tolerance, sink);
};

template <class S>
concept Shape = PathSource<S> && requires(const S& shape) {
  { shape.bounding_box() } -> std::same_as<Rect>;
};

// The outline as a Bézier path.
template <PathSource S>
[[nodiscard]] BezPath to_path(const S& source, double tolerance) {
  BezPath path;
  source.for_each_path_element(tolerance, [&](const PathEl& el) { path.push(el); });
  return path;
}

}  // namespace ambrel::geom
