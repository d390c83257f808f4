/*
 * One-byte enumerations choose a fill's winding rule and how colours blend, and a blend mode pairs
 * one mixing with one compositing choice.
 */
#pragma once

// Fill rules and blend modes.

#include <cstdint>

namespace ambrel::types {

// With two nested outlines wound the same way, NonZero fills the inner one and EvenOdd leaves a
// hole.
enum class Fill : std::uint8_t { NonZero, EvenOdd };

enum class Mix : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
  Difference, Exclusion, Hue, Saturation, Color, Luminosity, Clip,
};

enum class Compose : std::uint8_t {
  Clear, Copy, Dest, SrcOver, DestOver, SrcIn, DestIn, SrcOut, DestOut, SrcAtop, DestAtop, Xor, Plus, PlusLighter,
};

struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  friend constexpr bool operator==(const BlendMode&, const BlendMode&) = default;
};

}  // namespace ambrel::types
