#pragma once

// The grid algorithm's own records, shared by its placement, track sizing and layout steps. Lines
// are counted from 0 at the first explicit line ("origin-zero"); lines before the explicit grid
// are negative.

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "tavrin/container_box.h"
#include "tavrin/layout.h"
#include "tavrin/style.h"
#include "tavrin/tree.h"

namespace tavrin::grid {

// No style may make a grid larger than this many tracks in an axis, or place an item further out.
inline constexpr int max_lines = 10000;

inline constexpr float infinity = std::numeric_limits<float>::infinity();

// The explicit grid of one axis after repeat() has been expanded.
struct ExplicitAxis {
  std::vector<TrackSizingFunction> tracks;
  std::vector<bool> from_auto_fit;                   // per track: part of an auto-fit repetition
  std::vector<std::vector<std::string>> line_names;  // per line, tracks.size() + 1 entries
};

struct GridTrack {
  TrackSizingFunction sizing;
  bool collapsed = false;  // an empty auto-fit track
  float base_size = 0.0f;
  float growth_limit = 0.0f;
  bool infinitely_growable = false;
  float item_incurred_increase = 0.0f;
  float planned_increase = 0.0f;
  float offset = 0.0f;  // start of the track from the container's border-box start
};

// An item's placement in one axis, as lines of the implicit grid (start < end).
struct AxisPlacement {
  int start = 0;
  int end = 1;
  [[nodiscard]] int span() const { return end - start; }
};

struct GridItem : ChildRef, ItemEdges {
  AxisPlacement row;
  AxisPlacement column;

  AlignSelf align_self = AlignSelf::Stretch;  // the used value, normal resolved
  JustifySelf justify_self = AlignSelf::Stretch;
  bool align_normal = true;
  bool justify_normal = true;

  // Contributions in the axis being sized, computed on first use and cleared between axes.
  std::optional<float> min_content_contribution;
  std::optional<float> max_content_contribution;
  std::optional<float> minimum_contribution;

  // Final placement.
  Size<float> size;
  Point<float> location;
  OptFloat baseline;
};

[[nodiscard]] inline AxisPlacement& placement_of(GridItem& item, AbsoluteAxis axis) {
  return axis == AbsoluteAxis::Horizontal ? item.column : item.row;
}
[[nodiscard]] inline const AxisPlacement& placement_of(const GridItem& item, AbsoluteAxis axis) {
  return axis == AbsoluteAxis::Horizontal ? item.column : item.row;
}

// Expands a track list with its line names; auto repeats take `auto_repeat_count` repetitions.
[[nodiscard]] ExplicitAxis expand_track_list(const std::vector<GridTemplateComponent>& template_list,
                                             const std::vector<std::vector<std::string>>& names, int auto_repeat_count);

// The number of repetitions of an auto-fill or auto-fit repeat() (CSS Grid §7.2.3.2).
[[nodiscard]] int auto_repeat_count(const std::vector<GridTemplateComponent>& template_list, float gap,
                                    OptFloat inner_size, OptFloat inner_max, OptFloat inner_min,
                                    const CalcResolver& calc);

// Adds the implicit line names of the named areas ("<name>-start" and "<name>-end") to both axes.
void add_area_line_names(const std::vector<GridTemplateArea>& areas, ExplicitAxis& rows, ExplicitAxis& columns);

// CSS Grid §8.5: resolves definite placements and auto-places the rest. Returns the lowest and one
// past the highest line used in each axis (including the explicit grid).
struct ImplicitExtent {
  int row_min = 0;
  int row_max = 0;
  int column_min = 0;
  int column_max = 0;
};
[[nodiscard]] ImplicitExtent place_items(std::vector<GridItem>& items, const Style& container, const ExplicitAxis& rows,
                                         const ExplicitAxis& columns);

// Resolves the lines of a placement without auto-placement, as for absolutely positioned children:
// absent where the line is auto (or names no line).
[[nodiscard]] Line<std::optional<int>> resolve_definite_lines(const Line<GridPlacement>& placement,
                                                              const ExplicitAxis& axis, bool is_row,
                                                              const std::vector<GridTemplateArea>& areas);

// The track sizing algorithm (CSS Grid §12) for one axis.
struct AxisSizing {
  AbsoluteAxis axis = AbsoluteAxis::Horizontal;
  float gap = 0.0f;
  OptFloat inner_size;  // the container's content size in this axis, when definite
  AvailableSpace constraint = AvailableSpace::max_content();  // how the tracks are sized when it is not
  OptFloat inner_min;                                         // the container's min and max content sizes in this axis
  OptFloat inner_max;
  OptFloat percent_basis;  // what track percentages resolve against
  std::optional<AlignContent> distribution;
  // Tables: the space left over goes to the auto columns in proportion to their widths (CSS
  // Tables 3, distributing width to columns), and a table's extra height to its auto rows in
  // proportion to their heights, as browsers grow rows; empty tracks get a share only when all
  // are empty.
  bool proportional_stretch = false;
  // Table rows: the row groups, which take their shares of the extra height first.
  std::span<const TableRowGroup> row_groups;
  std::span<const Dimension> row_heights;  // and the rows' own heights
  // The sizes of the other axis' tracks when they are already sized (for item measurement).
  const std::vector<GridTrack>* other_tracks = nullptr;
  float other_gap = 0.0f;
  int other_first_line = 0;  // the line of other_tracks[0]
  OptSize container_inner;   // percentage basis of the items' own sizes
};

void size_tracks(LayoutTree& tree, std::vector<GridTrack>& tracks, int first_line, std::vector<GridItem>& items,
                 const AxisSizing& sizing);

// The sum of the tracks' base sizes and the gaps between the tracks that are not collapsed.
[[nodiscard]] float tracks_extent(const std::vector<GridTrack>& tracks, float gap);

// The size of an item's area in an axis from sized tracks (gaps between its tracks included).
[[nodiscard]] float area_size(const std::vector<GridTrack>& tracks, int first_line, const AxisPlacement& p, float gap);

}  // namespace tavrin::grid
