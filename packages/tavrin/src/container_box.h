#pragma once

// What the block, flex and grid algorithms share about a container: its box (padding, border,
// scrollbar gutters, the sizes its styles and its caller fix), the sorting of its children and the
// edges of its items.

#include <cstdint>
#include <vector>

#include "tavrin/absolute_layout.h"
#include "tavrin/layout.h"
#include "tavrin/style.h"
#include "tavrin/tree.h"

namespace tavrin {

struct ContainerBox {
  Rect<float> padding;
  Rect<float> border;
  Rect<float> content_inset;  // padding + border + scrollbar gutter
  // Border-box sizes: known (from the caller, else the styles under inherent sizing), minimum and
  // maximum.
  OptSize known;
  OptSize min_size;
  OptSize max_size;
  // The same for the content box.
  OptSize inner;
  OptSize inner_min;
  OptSize inner_max;
  // The space for the content box: the known size, else the caller's space less this box's
  // margins, limited by its maximum size, less its padding, border and gutters.
  Size<AvailableSpace> available;

  [[nodiscard]] Size<float> padding_border() const { return sum_axes(padding + border); }
  // The padding box of a border box of `size`: where absolutely positioned children are placed.
  [[nodiscard]] AbsoluteContainingBlock padding_box(Size<float> size) const;
};

[[nodiscard]] ContainerBox resolve_container_box(const Style& style, const LayoutInput& input,
                                                 const CalcResolver& calc);

struct ChildRef {
  NodeId node;
  std::uint32_t order = 0;
  const Style* style = nullptr;
};

// The margins, padding and border of a flex or grid item, each side resolved against the width of
// its container's content box (CSS resolves percentages of every side against the inline size).
struct ItemEdges {
  Rect<OptFloat> margin;    // auto margins absent
  Rect<float> margin_used;  // auto margins as 0 until alignment resolves them
  Rect<float> padding;
  Rect<float> border;
  Size<float> pb;
};
[[nodiscard]] ItemEdges resolve_item_edges(const Style& style, OptFloat basis, const CalcResolver& calc);

// A container's children in order, apart by whether they are in flow or absolutely positioned.
// Children with display: none get their empty layout here when `perform` is set.
struct SortedChildren {
  std::vector<ChildRef> in_flow;
  std::vector<ChildRef> absolute;
};
[[nodiscard]] SortedChildren sort_children(LayoutTree& tree, NodeId node, bool perform);

// Stores a child's layout record and returns the far corner it adds to the parent's overflow.
Point<float> store_child_layout(LayoutTree& tree, const ChildRef& child, Point<float> location,
                                const LayoutOutput& output, const Rect<float>& padding, const Rect<float>& border,
                                const Rect<float>& margin);

// The output of a laid-out container whose margins do not collapse with its children's.
[[nodiscard]] LayoutOutput container_output(Size<float> size, Size<float> content_far, const ContainerBox& box,
                                            OptFloat first_baseline, const Style& style, OptFloat parent_width,
                                            const CalcResolver& calc);

}  // namespace tavrin
