#pragma once

// Box alignment helpers shared by flex and grid layout (CSS Box Alignment §5, §6).

#include <cstddef>

#include "tavrin/style.h"

namespace tavrin {

// Where an alignment subject goes in its physical axis once the algorithm has mapped flex-start,
// flex-end and the writing mode onto the physical start and end.
enum class PhysicalAlign : unsigned char { Start, Center, End };

// The offset of a subject of `size` placed in `space` by the alignment.
[[nodiscard]] float align_offset(PhysicalAlign align, float free_space);

// Content distribution in a physical axis (flex-start/flex-end already mapped to start/end).
enum class Distribution : unsigned char { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };

// The space before subject `index` of `count` (for index 0: before the first subject; otherwise
// the extra space between it and the previous one) when `free_space` is distributed. Negative free
// space makes space-between act as start and space-around and space-evenly as center.
[[nodiscard]] float distribution_offset(Distribution distribution, float free_space, std::size_t count,
                                        std::size_t index);

}  // namespace tavrin
