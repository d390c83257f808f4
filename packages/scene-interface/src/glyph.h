#pragma once

// Positioned glyphs and the fonts they come from.

#include <cstdint>

#include "ambrel/blob.h"

namespace ambrel::types {

// One glyph of a run, positioned relative to the run's transform.
struct Glyph {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
  friend constexpr bool operator==(const Glyph&, const Glyph&) = default;
};

// A font file and the index of the face inside it (0 for a single font, the face's position in a
// font collection otherwise).
struct FontData {
  Blob data;
  std::uint32_t index = 0;
};

// A normalised variation coordinate (2.14 fixed point).
using NormalizedCoord = std::int16_t;

}  // namespace ambrel::types
