/*
 * A plain record holds what stroking an outline needs; a default one is one unit wide,
 * round-joined, round-capped and without dashes.
 */
#pragma once

// How an outline is stroked.

#include <cstdint>
#include <vector>

namespace ambrel::types {

enum class Join : std::uint8_t { Bevel, Miter, Round };
enum class Cap : std::uint8_t { Butt, Square, Round };

struct Stroke {
  double width = 1.0;
  Join join = Join::Round;
  double miter_limit = 4.0;
  Cap start_cap = Cap::Round;
  Cap end_cap = Cap::Round;
  std::vector<double> dash_pattern;
  double dash_offset = 0.0;
};

}  // namespace ambrel::types
