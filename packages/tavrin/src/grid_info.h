#pragma once

// The detailed result of a grid layout: where the tracks and gutters of each axis came out and which
// lines each item occupies. Table painting reads it to draw cell borders and row backgrounds.

#include <cstdint>
#include <vector>

#include "tavrin/style.h"

namespace tavrin {

struct DetailedGridTracksInfo {
  std::uint16_t negative_implicit_tracks = 0;
  std::uint16_t explicit_tracks = 0;
  std::uint16_t positive_implicit_tracks = 0;
  // gutters[i] is the space before track i; the last entry is the space after the last track, so
  // there is one more gutter than tracks. Gutters include gaps and distributed alignment space.
  std::vector<float> gutters;
  std::vector<float> sizes;
  friend bool operator==(const DetailedGridTracksInfo&, const DetailedGridTracksInfo&) = default;
};

// Where one in-flow item was placed: grid lines in the CSS numbering (1 is the first explicit line;
// lines before the explicit grid count from 1 - the number of negative implicit tracks).
struct DetailedGridItemsInfo {
  std::int32_t row_start = 0;
  std::int32_t row_end = 0;
  std::int32_t column_start = 0;
  std::int32_t column_end = 0;
  friend bool operator==(const DetailedGridItemsInfo&, const DetailedGridItemsInfo&) = default;
};

struct DetailedGridInfo {
  DetailedGridTracksInfo rows;
  DetailedGridTracksInfo columns;
  std::vector<DetailedGridItemsInfo> items;
  friend bool operator==(const DetailedGridInfo&, const DetailedGridInfo&) = default;
};

}  // namespace tavrin
