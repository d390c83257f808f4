#pragma once

// The sizing and placement rules of CSS backgrounds (CSS Backgrounds 3, sections 3.6 to 3.9),
// shared by raster, SVG and gradient layers. Sizes and positions are CSS pixels.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "brastel_paint/render/render.h"

namespace brastel_paint::render::background {

struct Size {
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Placement {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const Placement&, const Placement&) = default;
};

struct SpaceCount {
  std::uint32_t count = 1;
  double stride = 0;
  friend constexpr bool operator==(const SpaceCount&, const SpaceCount&) = default;
};

enum class Repeat : std::uint8_t { Repeat, Space, Round, NoRepeat };

// Layer i's background-size in a box of width x height, for an image of the intrinsic size.
[[nodiscard]] Size compute_background_size(const ::cressa::ComputedStyle& style, std::size_t layer,
                                           std::optional<Size> intrinsic, double width, double height);
// Layer i's position and tile size; a round repeat adjusts the tile to fit whole.
[[nodiscard]] Placement compute_background_position_and_background_size(const ::cressa::ComputedStyle& style,
                                                                        std::size_t layer,
                                                                        std::optional<Size> intrinsic, double width,
                                                                        double height);
// How many tiles of length `tile` fit in `available` with the space between them shared out
// (the "space" repeat), and the distance from one tile's start to the next.
[[nodiscard]] SpaceCount compute_space_count_and_gap(double available, double tile);

// Layer i's repeat on each axis.
[[nodiscard]] std::pair<Repeat, Repeat> layer_repeat(const ::cressa::ComputedStyle& style, std::size_t layer);
// Layer i's value of a per-layer list property (index taken modulo the list's length).
[[nodiscard]] const ::cressa::Value& layer_value(const ::cressa::ComputedStyle& style, ::cressa::PropertyId id,
                                                 std::size_t layer);
// The box layer i is positioned in (background-origin), device pixels.
[[nodiscard]] const geom::Rect& origin_box(const ElementCx& cx, std::size_t layer);

}  // namespace brastel_paint::render::background
