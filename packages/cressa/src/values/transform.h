#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cressa/value.h"

namespace cressa {

class TokenStream;
struct ComputeContext;

enum class TransformKind : std::uint8_t {
  Matrix, Matrix3d, Translate, TranslateX, TranslateY, TranslateZ, Translate3d, Scale, ScaleX,
  ScaleY, ScaleZ, Scale3d, Rotate, RotateX, RotateY, RotateZ, Rotate3d, Skew, SkewX, SkewY,
  Perspective,
};

// One transform function. `lengths` holds translations (and the perspective distance),
// `numbers` the scale factors, matrix entries and rotation axes, `angles` rotations and skews in
// degrees, each in the order they are written.
struct TransformFunction {
  TransformKind kind = TransformKind::Matrix;
  std::vector<LengthPercentage> lengths;
  std::vector<float> numbers;
  std::vector<float> angles;
  friend bool operator==(const TransformFunction&, const TransformFunction&) = default;
};

// The rotate property: an angle about z, or about an axis (x, y, z).
struct Rotate {
  bool has_axis = false;
  float x = 0, y = 0, z = 1;
  float angle = 0;  // degrees
  friend bool operator==(const Rotate&, const Rotate&) = default;
};

// transform: none (an empty list) or a list of functions.
[[nodiscard]] std::optional<Value> parse_transform_list(TokenStream& s);
[[nodiscard]] std::optional<TransformFunction> parse_transform_function(TokenStream& s);
[[nodiscard]] std::optional<Value> parse_translate(TokenStream& s);
[[nodiscard]] std::optional<Value> parse_rotate(TokenStream& s);
[[nodiscard]] std::optional<Value> parse_scale(TokenStream& s);
[[nodiscard]] std::optional<Value> parse_transform_origin(TokenStream& s);
[[nodiscard]] TransformFunction compute_transform_function(const TransformFunction& f,
                                                           const ComputeContext& cx);

// A transform function with its arguments as computed, and the rotate property.
void serialize(std::string& out, const TransformFunction& f);
void serialize(std::string& out, const Rotate& r);

}  // namespace cressa
