#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cressa/keyword.h"
#include "cressa/value.h"
#include "cressa/values/position.h"

namespace cressa {

class TokenStream;
struct ComputeContext;

// A colour stop or an interpolation hint of a gradient. Positions are length-percentages, or
// for conic gradients angles (in `angle`) or percentages.
struct GradientItem {
  bool is_hint = false;
  Color color;
  bool has_position = false;
  bool position_is_angle = false;
  LengthPercentage position;
  float angle = 0;  // degrees
};

struct Gradient {
  enum class Kind : std::uint8_t { Linear, Radial, Conic };
  enum class Direction : std::uint8_t { Angle, Side, Corner };
  enum class Shape : std::uint8_t { Circle, Ellipse };
  Kind kind = Kind::Linear;
  bool repeating = false;
  // linear-gradient(): the default direction is "to bottom".
  Direction direction = Direction::Side;
  float angle = 180;  // degrees, for Direction::Angle
  Keyword side_x = Keyword::None, side_y = Keyword::Bottom;  // for Side and Corner
  // radial-gradient(): an extent keyword, or explicit radii (one for a circle).
  Shape shape = Shape::Ellipse;
  Keyword extent = Keyword::FarthestCorner;  // None when radii are given
  LengthPercentage radius_x, radius_y;
  Position position;  // radial and conic centre
  float from_angle = 0;  // conic, degrees
  std::vector<GradientItem> items;
};

struct Image {
  enum class Kind : std::uint8_t { None, Url, Gradient };
  Kind kind = Kind::None;
  std::string url;  // as written; resolved against the sheet's base URL by the document
  Gradient gradient;
};

[[nodiscard]] bool operator==(const Image& a, const Image& b);

// <image>: url() or a gradient function (not "none").
[[nodiscard]] std::optional<Image> parse_image(TokenStream& s);
[[nodiscard]] Image compute_image(const Image& specified, const ComputeContext& cx);

// linear-, radial- and conic-gradient() (and their repeating forms) with the parts that differ
// from the defaults, colour stops as computed colours.
void serialize(std::string& out, const Gradient& g);

}  // namespace cressa
