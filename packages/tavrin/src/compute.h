#pragma once

// Entry points around the algorithms: the root layout, hidden subtrees, the cache in front of a
// computation, the rounding pass, and the two shapes of child call the algorithms make.

#include "tavrin/cache.h"
#include "tavrin/layout.h"
#include "tavrin/tree.h"

namespace tavrin {

// Lays out the root node in the given space and stores its layout: the root is placed at its
// margins, a block root stretches to a definite available width, and the root's margins never
// collapse with anything.
void compute_root_layout(LayoutTree& tree, NodeId root, Size<AvailableSpace> available_space);

// Gives a node and its whole subtree an empty layout (display: none). The order is kept.
void compute_hidden_layout(LayoutTree& tree, NodeId node, std::uint32_t order);

// Rounds a laid-out tree to whole pixels: each edge is rounded at its position in the whole tree
// (the node's cumulative offset from the root plus its own offset), so that boxes which touch
// before rounding still touch after it, and sizes come out as the distance between rounded edges.
void round_layout(RoundTree& tree, NodeId root);

// Answers from the cache when it can, otherwise computes and stores the result.
template <class Compute>
LayoutOutput compute_cached_layout(Cache& cache, const LayoutInput& input, Compute&& compute) {
  if (auto hit = cache.lookup(input)) return *hit;
  LayoutOutput output = compute(input);
  cache.store(input, output);
  return output;
}

// A measurement of one child: its border-box size in the requested axis.
[[nodiscard]] Size<float> measure_child_size(LayoutTree& tree, NodeId child, const OptSize& known_dimensions,
                                             const OptSize& parent_size, Size<AvailableSpace> available_space,
                                             SizingMode sizing_mode, RequestedAxis axis);
[[nodiscard]] float measure_child_axis(LayoutTree& tree, NodeId child, const OptSize& known_dimensions,
                                       const OptSize& parent_size, Size<AvailableSpace> available_space,
                                       SizingMode sizing_mode, AbsoluteAxis axis);

// A full layout of one child (it positions its own children).
[[nodiscard]] LayoutOutput perform_child_layout(LayoutTree& tree, NodeId child, const OptSize& known_dimensions,
                                                const OptSize& parent_size, Size<AvailableSpace> available_space,
                                                SizingMode sizing_mode,
                                                Line<bool> vertical_margins_are_collapsible = {false, false});

// The output of a call whose size is settled before any content is looked at.
[[nodiscard]] LayoutOutput sized_output(Size<float> size);
// The same for a box whose margins never collapse with its children's: its own margins are what
// a parent block collapses with.
[[nodiscard]] LayoutOutput sized_output(Size<float> size, const Style& style, OptFloat parent_width,
                                        const CalcResolver& calc);

}  // namespace tavrin
