/*
 * Lays out a grid container in a fixed sequence: resolve the container's box, expand the explicit
 * grid, place the in-flow items on lines, size the columns, size the rows, then position tracks
 * and lay out the children. Columns come before rows because row heights depend on the widths the
 * items get. The GridContainer carries state between the steps: its inner size may start out
 * indefinite, and the two sizing functions fill it in. Track vectors are indexed from the first
 * implicit line, so code that goes from a line to a track subtracts that first line. When only a
 * size is asked for, the work stops after row sizing and no child layout is stored.
 */
#include "tavrin/grid_layout.h"

#include <algorithm>
#include <cmath>

#include "tavrin/absolute_layout.h"
#include "tavrin/alignment.h"
#include "tavrin/compute.h"
#include "tavrin/container_box.h"
#include "tavrin/grid_internal.h"
#include "tavrin/resolve.h"

namespace tavrin {

namespace {

using grid::AxisPlacement;
using grid::ExplicitAxis;
using grid::GridItem;
using grid::GridTrack;

// The inner size inherited from ContainerBox is written again by size_columns and size_rows when
// it was indefinite, so what it holds depends on how far the layout has come.
struct GridContainer : ContainerBox {
  // Not owned: points at the style passed to make_container, which has to outlive this record.
  const Style* style = nullptr;
  Size<float> gap;
};

GridContainer make_container(LayoutTree& tree, const Style& style, const LayoutInput& input) {
  GridContainer c;
  static_cast<ContainerBox&>(c) = resolve_container_box(style, input, tree);
  c.style = &style;
  // The gap resolves against the inner size, so the base part must have been filled in first.
  c.gap = resolve_or_zero(style.gap, c.inner, tree);
  return c;
}

// The explicit grid of an axis, grown to cover the named areas.
ExplicitAxis explicit_axis(const Style& style, bool rows, const GridContainer& c, const CalcResolver& calc) {
  const auto& list = rows ? style.grid_template_rows : style.grid_template_columns;
  const auto& names = rows ? style.grid_template_row_names : style.grid_template_column_names;
  const float gap = rows ? c.gap.height : c.gap.width;
  const int repeats = grid::auto_repeat_count(list, gap, rows ? c.inner.height : c.inner.width,
                                              rows ? c.inner_max.height : c.inner_max.width,
                                              rows ? c.inner_min.height : c.inner_min.width, calc);
  ExplicitAxis axis = grid::expand_track_list(list, names, repeats);
  int area_end = 0;
  for (const GridTemplateArea& a : style.grid_template_areas) {
    area_end = std::max<int>(area_end, (rows ? a.row_end : a.column_end) - 1);
  }
  // Bounds the growth loop below, so an area with a huge end line cannot make it append tracks
  // without limit.
  area_end = std::min(area_end, grid::max_lines);
  const auto& auto_tracks = rows ? style.grid_auto_rows : style.grid_auto_columns;
  for (std::size_t k = 0; static_cast<int>(axis.tracks.size()) < area_end; ++k) {
    axis.tracks.push_back(auto_tracks.empty() ? TrackSizingFunction::auto_() : auto_tracks[k % auto_tracks.size()]);
    axis.from_auto_fit.push_back(false);
    // Each added track brings one more line, so an empty name list keeps line_names one entry
    // longer than tracks.
    axis.line_names.emplace_back();
  }
  return axis;
}

// The tracks of one axis of the implicit grid: implicit tracks before the explicit grid take the
// grid-auto-* sizes backwards from its start, those after it forwards from its end (§7.6).
std::vector<GridTrack> build_tracks(const ExplicitAxis& axis, const std::vector<TrackSizingFunction>& auto_tracks,
                                    int first_line, int last_line) {
  std::vector<GridTrack> tracks;
  const int explicit_count = static_cast<int>(axis.tracks.size());
  // Needs last_line to be no smaller than first_line; a negative difference would become a huge
  // unsigned count.
  tracks.reserve(static_cast<std::size_t>(last_line - first_line));
  const auto n = static_cast<int>(auto_tracks.size());
  for (int line = first_line; line < last_line; ++line) {
    GridTrack t;
    if (line >= 0 && line < explicit_count) {
      t.sizing = axis.tracks[static_cast<std::size_t>(line)];
    } else if (n > 0) {
      const int k = line < 0 ? ((n - ((-line - 1) % n) - 1)) : ((line - explicit_count) % n);
      t.sizing = auto_tracks[static_cast<std::size_t>(k)];
    }
    tracks.push_back(t);
  }
  return tracks;
}

// Must run after placement, since only then is it known which tracks items cover, and before
// sizing, which has to see the collapsed flags.
void collapse_empty_auto_fit_tracks(const ExplicitAxis& axis, std::vector<GridTrack>& tracks, int first_line,
                                    const std::vector<GridItem>& items, AbsoluteAxis which) {
  std::vector<bool> used(tracks.size(), false);
  for (const GridItem& item : items) {
    const AxisPlacement& p = grid::placement_of(item, which);
    // An item marks each track it spans, so a spanning item keeps all of them open. The placements
    // must lie within the range the tracks were built from, or the index falls outside the vector.
    for (int l = p.start; l < p.end; ++l) used[static_cast<std::size_t>(l - first_line)] = true;
  }
  for (std::size_t i = 0; i < axis.tracks.size(); ++i) {
    // Explicit track i sits behind the implicit tracks before it: with first_line -2, explicit
    // track 0 is at index 2.
    const auto index = static_cast<std::size_t>(static_cast<int>(i) - first_line);
    if (axis.from_auto_fit[i] && !used[index]) tracks[index].collapsed = true;
  }
}

// The flag tells a stretch that came from the normal default apart from one the style asked for,
// which the value alone cannot show.
struct SelfAlignment {
  AlignSelf value;
  bool normal;
};

// The item's own value wins over the container's default; only when both are absent does the
// normal rule apply.
SelfAlignment self_alignment(std::optional<AlignItems> own, std::optional<AlignItems> container, const Style& style) {
  const std::optional<AlignItems> v = own ? own : container;
  if (v) return {*v, false};
  // normal: stretch, except for boxes with a preferred aspect ratio, which align to the start.
  const bool keeps_ratio = style.aspect_ratio.has_value() || style.item_is_replaced;
  return {keeps_ratio ? AlignSelf::Start : AlignSelf::Stretch, true};
}

void resolve_item_styles(LayoutTree& tree, const GridContainer& c, GridItem& item) {
  const Style& s = *item.style;
  // Only the container's width is passed, since CSS resolves percentage margins and paddings on
  // all four sides against the width.
  static_cast<ItemEdges&>(item) = resolve_item_edges(s, c.inner.width, tree);
  const SelfAlignment a = self_alignment(s.align_self, c.style->align_items, s);
  const SelfAlignment j = self_alignment(s.justify_self, c.style->justify_items, s);
  item.align_self = a.value;
  item.align_normal = a.normal;
  item.justify_self = j.value;
  item.justify_normal = j.normal;
}

// Copies the container's state as it is at the time of the call. The row sizing therefore has to
// be set up after size_columns has stored the width, or container_inner would still lack it.
grid::AxisSizing axis_sizing(AbsoluteAxis axis, const GridContainer& c) {
  grid::AxisSizing s;
  s.axis = axis;
  const bool h = axis == AbsoluteAxis::Horizontal;
  s.gap = h ? c.gap.width : c.gap.height;
  s.inner_size = h ? c.inner.width : c.inner.height;
  s.inner_min = h ? c.inner_min.width : c.inner_min.height;
  s.inner_max = h ? c.inner_max.width : c.inner_max.height;
  s.percent_basis = s.inner_size;
  s.distribution = h ? c.style->justify_content : c.style->align_content;
  s.proportional_stretch = c.style->item_is_table;
  // Row groups and row heights apply only to the vertical axis of a table; otherwise the spans
  // stay empty.
  if (!h && c.style->item_is_table) {
    s.row_groups = c.style->table_row_groups;
    s.row_heights = c.style->table_row_heights;
  }
  s.container_inner = c.inner;
  return s;
}

// Sizes the columns. A container whose width is not known takes its min- or max-content width,
// or under a definite space the fit-content width (the max-content width unless that overflows
// the space, never below the min-content width); the columns are then sized at that width.
float size_columns(LayoutTree& tree, GridContainer& c, std::vector<GridTrack>& tracks, int first_line,
                   std::vector<GridItem>& items) {
  grid::AxisSizing s = axis_sizing(AbsoluteAxis::Horizontal, c);
  if (s.inner_size) {
    grid::size_tracks(tree, tracks, first_line, items, s);
    return *s.inner_size;
  }
  // Runs a whole sizing pass under the given constraint and returns the resulting extent. Each
  // call overwrites the track sizes, so after it the tracks reflect only the latest constraint.
  auto intrinsic = [&](AvailableSpace constraint) {
    s.constraint = constraint;
    grid::size_tracks(tree, tracks, first_line, items, s);
    return grid::tracks_extent(tracks, s.gap);
  };
  const AvailableSpace space = c.available.width;
  float width;
  if (space.is_min_content()) {
    width = intrinsic(AvailableSpace::min_content());
  } else {
    width = intrinsic(AvailableSpace::max_content());
    if (space.is_definite() && width > space.value_or(0.0f)) {
      // With a space of 300 and a max-content width of 500, a min-content width of 200 gives 300
      // and one of 350 gives 350. The min-content pass is run only in this overflowing case.
      width = std::max(space.value_or(0.0f), intrinsic(AvailableSpace::min_content()));
    }
  }
  width = std::max(0.0f, maybe_clamp(width, c.inner_min.width, c.inner_max.width));
  c.inner.width = width;
  s.inner_size = width;
  // The earlier passes only served to find the width. This one leaves the tracks at the sizes that
  // hold inside the final width, after the minimum and maximum were applied.
  grid::size_tracks(tree, tracks, first_line, items, s);
  return width;
}

float size_rows(LayoutTree& tree, GridContainer& c, std::vector<GridTrack>& rows, int first_row,
                std::vector<GridItem>& items, const std::vector<GridTrack>& columns, int first_column) {
  grid::AxisSizing s = axis_sizing(AbsoluteAxis::Vertical, c);
  // Rows need the finished columns: the width of an item's area decides how tall its content
  // becomes.
  s.other_tracks = &columns;
  s.other_gap = c.gap.width;
  s.other_first_line = first_column;
  if (s.inner_size) {
    grid::size_tracks(tree, rows, first_row, items, s);
    return *s.inner_size;
  }
  // A definite available height does not limit the rows: they are sized to max-content just as
  // under an unbounded height, and only a min-content request changes that.
  s.constraint = c.available.height.is_min_content() ? AvailableSpace::min_content() : AvailableSpace::max_content();
  grid::size_tracks(tree, rows, first_row, items, s);
  const float extent = grid::tracks_extent(rows, s.gap);
  const float height = std::max(0.0f, maybe_clamp(extent, c.inner_min.height, c.inner_max.height));
  // An exact comparison works because clamping returns the very same value when no limit applies.
  // An extent of 120 with a minimum of 200 becomes 200 and is sized again; without limits, the
  // first pass stands.
  if (height != extent) {
    // A minimum or maximum height makes the height definite: size the rows in it.
    s.inner_size = height;
    s.percent_basis = height;
    grid::size_tracks(tree, rows, first_row, items, s);
  }
  c.inner.height = height;
  return height;
}

// An absent value and those not listed, stretch among them, place the tracks at the start. Growing
// tracks is not done here: size_tracks gets the same style value through AxisSizing.
Distribution content_distribution(std::optional<AlignContent> value) {
  switch (value.value_or(AlignContent::Start)) {
    case AlignContent::End:
    case AlignContent::FlexEnd:
      return Distribution::End;
    case AlignContent::Center:
      return Distribution::Center;
    case AlignContent::SpaceBetween:
      return Distribution::SpaceBetween;
    case AlignContent::SpaceAround:
      return Distribution::SpaceAround;
    case AlignContent::SpaceEvenly:
      return Distribution::SpaceEvenly;
    default:
      return Distribution::Start;
  }
}

// §11.1 (Box Alignment §5.3): positions the tracks in the content box. Gutters next to collapsed
// tracks collapse.
void position_tracks(std::vector<GridTrack>& tracks, float start, float inner, float gap,
                     std::optional<AlignContent> alignment) {
  // Collapsed tracks are left out of both the count and the running index k, so the free space is
  // shared among the visible tracks only.
  std::size_t count = 0;
  for (const GridTrack& t : tracks) count += t.collapsed ? 0 : 1;
  const float free = inner - grid::tracks_extent(tracks, gap);
  const Distribution d = content_distribution(alignment);
  float position = start;
  std::size_t k = 0;
  for (GridTrack& t : tracks) {
    if (t.collapsed) {
      // A collapsed track still gets an offset, at the end of the visible track before it, because
      // areas may begin or end on it.
      t.offset = position;
      continue;
    }
    // The position accumulates, so distribution_offset has to supply only the extra space right
    // before track k, not a total from the start.
    position += distribution_offset(d, free, count, k) + (k > 0 ? gap : 0.0f);
    t.offset = position;
    position += t.base_size;
    ++k;
  }
}

struct AreaRect {
  float start;
  float size;
};

// The end line is exclusive, so the last track is the one before it: with first_line -1, a
// placement from 0 to 2 covers indexes 1 and 2. Taking the difference of track offsets includes
// the gaps and any distributed space between the spanned tracks.
AreaRect area_of(const std::vector<GridTrack>& tracks, int first_line, const AxisPlacement& p) {
  const auto first = static_cast<std::size_t>(p.start - first_line);
  const auto last = static_cast<std::size_t>(p.end - 1 - first_line);
  const float start = tracks[first].offset;
  const float end = tracks[last].offset + (tracks[last].collapsed ? 0.0f : tracks[last].base_size);
  return {start, std::max(0.0f, end - start)};
}

// Baseline and stretch also map to the start; baseline items are moved from there by a later pass
// in compute_grid_layout.
PhysicalAlign physical(AlignSelf a) {
  switch (a) {
    case AlignSelf::End:
    case AlignSelf::FlexEnd:
      return PhysicalAlign::End;
    case AlignSelf::Center:
      return PhysicalAlign::Center;
    default:
      return PhysicalAlign::Start;
  }
}

struct AxisFit {
  float margin_start;
  float margin_end;
  float position;
};

// §11.3/§11.4 in one axis: auto margins take the free space, otherwise the self alignment.
AxisFit fit_in_area(AreaRect area, float size, OptFloat margin_start, OptFloat margin_end, AlignSelf align) {
  AxisFit f{margin_start.value_or(0.0f), margin_end.value_or(0.0f), 0.0f};
  // Auto margins count as zero here, so the free space is what they may share. It is negative when
  // the item overflows its area.
  const float free = area.size - size - f.margin_start - f.margin_end;
  if (!margin_start || !margin_end) {
    if (!margin_start && !margin_end) {
      // With 40 free, both margins become 20. With -30 the start margin is 0 and the end margin
      // -30, so an overflowing item stays at the start edge and spills past the end.
      f.margin_start = std::max(free, 0.0f) / 2.0f;
      f.margin_end = free - f.margin_start;
    } else if (!margin_start) {
      f.margin_start = std::max(free, 0.0f);
    } else {
      f.margin_end = free;
    }
    f.position = area.start + f.margin_start;
    return f;
  }
  f.position = area.start + f.margin_start + align_offset(physical(align), free);
  return f;
}

// The size of an item in one axis of its area: its own, stretched, or fit to its content.
float item_axis_size(LayoutTree& tree, const GridItem& item, AbsoluteAxis axis, const BoxSizes& sizes, OptSize known,
                     Size<float> area) {
  const bool h = axis == AbsoluteAxis::Horizontal;
  const OptFloat min = axis_of(or_else(sizes.min_size, scroll_container_min_size(*item.style)), axis);
  const OptFloat max = axis_of(sizes.max_size, axis);
  const float pb = axis_of(item.pb, axis);
  // An explicit size wins over stretching and measuring. In all three cases the result is at least
  // the padding plus border, even if a maximum is smaller.
  if (const OptFloat own = axis_of(sizes.size, axis)) return std::max(maybe_clamp(*own, min, max), pb);
  const bool stretch = (h ? item.justify_self : item.align_self) == AlignSelf::Stretch;
  const bool auto_margin = h ? (!item.margin.left || !item.margin.right) : (!item.margin.top || !item.margin.bottom);
  const float margins = h ? horizontal_sum(item.margin_used) : vertical_sum(item.margin_used);
  // Stretching fills the area less the margins: an area of 300 with margins of 20 and 10 gives
  // 270, or 200 under a maximum of 200. An auto margin turns stretching off, since it takes the
  // free space itself.
  if (stretch && !auto_margin) return std::max(maybe_clamp(axis_of(area, axis) - margins, min, max), pb);
  const float measured = measure_child_axis(
      tree, item.node, known, to_opt(area),
      {AvailableSpace::definite(area.width), AvailableSpace::definite(area.height)}, SizingMode::InherentSize, axis);
  return std::max(maybe_clamp(measured, min, max), pb);
}

DetailedGridTracksInfo tracks_info(const std::vector<GridTrack>& tracks, int first_line, int explicit_count,
                                   float content_start, float content_end) {
  DetailedGridTracksInfo info;
  info.negative_implicit_tracks = static_cast<std::uint16_t>(std::max(0, -first_line));
  info.explicit_tracks = static_cast<std::uint16_t>(explicit_count);
  info.positive_implicit_tracks = static_cast<std::uint16_t>(
      std::max(0, static_cast<int>(tracks.size()) - info.negative_implicit_tracks - explicit_count));
  // Each gutter is the distance from the previous track's end. With content from 10 to 170 and
  // tracks of 100 at 10 and 50 at 120, the gutters are 0, 10 and 0.
  float previous_end = content_start;
  for (const GridTrack& t : tracks) {
    info.gutters.push_back(t.offset - previous_end);
    info.sizes.push_back(t.collapsed ? 0.0f : t.base_size);
    previous_end = t.offset + info.sizes.back();
  }
  info.gutters.push_back(std::max(0.0f, content_end - previous_end));
  return info;
}

// The containing block of an absolutely positioned child: the area its definite lines name, the
// padding box where a line is auto or lies outside the grid (§9.1).
AbsoluteContainingBlock absolute_area(const Style& child, const ExplicitAxis& rows, const ExplicitAxis& columns,
                                      const std::vector<GridTrack>& row_tracks, int first_row,
                                      const std::vector<GridTrack>& column_tracks, int first_column,
                                      const GridContainer& c, Size<float> size, const Style& container) {
  // Starts from the padding edges and replaces each edge only if its line is found among the
  // tracks, so a child may have one edge on a grid line and the other on the padding box.
  auto edges = [&](const Line<GridPlacement>& placement, const ExplicitAxis& axis, bool is_row,
                   const std::vector<GridTrack>& tracks, int first, float pad_start, float pad_end) {
    const Line<std::optional<int>> lines =
        grid::resolve_definite_lines(placement, axis, is_row, container.grid_template_areas);
    const int count = static_cast<int>(tracks.size());
    float start = pad_start;
    float end = pad_end;
    if (lines.start) {
      // A start line is the beginning of the track after it. The very last line has no such track,
      // so the far end of the last track is used.
      const int i = *lines.start - first;
      if (i >= 0 && i < count)
        start = tracks[static_cast<std::size_t>(i)].offset;
      else if (i == count && count > 0)
        start = tracks.back().offset + tracks.back().base_size;
    }
    if (lines.end) {
      // An end line is the far side of the track before it, hence the extra -1. The very first
      // line gives -1 and uses the start of the first track.
      const int i = *lines.end - first - 1;
      if (i >= 0 && i < count)
        end = tracks[static_cast<std::size_t>(i)].offset + tracks[static_cast<std::size_t>(i)].base_size;
      else if (i == -1 && count > 0)
        end = tracks.front().offset;
    }
    // Keeps the size from going negative when the chosen end lies before the start.
    return Line<float>{start, std::max(start, end)};
  };
  const Size<float> scrollbar = scrollbar_gutter(*c.style);
  const Line<float> x = edges(child.grid_column, columns, false, column_tracks, first_column, c.border.left,
                              size.width - c.border.right - scrollbar.width);
  const Line<float> y = edges(child.grid_row, rows, true, row_tracks, first_row, c.border.top,
                              size.height - c.border.bottom - scrollbar.height);
  return {{x.start, y.start}, {x.end - x.start, y.end - y.start}};
}

}  // namespace

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& input) {
  const Style& style = tree.style(node);
  GridContainer c = make_container(tree, style, input);
  // With both dimensions already known, a size query needs neither placement nor track sizing.
  if (input.run_mode == RunMode::ComputeSize && c.known.width && c.known.height) {
    return sized_output({*c.known.width, *c.known.height}, style, input.parent_size.width, tree);
  }
  const bool perform = input.run_mode == RunMode::PerformLayout;

  ExplicitAxis rows = explicit_axis(style, true, c, tree);
  ExplicitAxis columns = explicit_axis(style, false, c, tree);
  // Has to follow both explicit_axis calls, which grow the axes to cover the areas, so that the
  // lines to be named exist, and precede placement, which looks the names up.
  grid::add_area_line_names(style.grid_template_areas, rows, columns);

  const SortedChildren children = sort_children(tree, node, perform);
  std::vector<GridItem> items;
  items.reserve(children.in_flow.size());
  for (const ChildRef& child : children.in_flow) {
    GridItem item;
    static_cast<ChildRef&>(item) = child;
    resolve_item_styles(tree, c, item);
    items.push_back(std::move(item));
  }

  // Fills in each item's row and column. The returned extent covers both the explicit grid and the
  // items, so all line-to-index conversions below stay in range for them.
  const grid::ImplicitExtent extent = grid::place_items(items, style, rows, columns);
  std::vector<GridTrack> column_tracks =
      build_tracks(columns, style.grid_auto_columns, extent.column_min, extent.column_max);
  std::vector<GridTrack> row_tracks = build_tracks(rows, style.grid_auto_rows, extent.row_min, extent.row_max);
  collapse_empty_auto_fit_tracks(columns, column_tracks, extent.column_min, items, AbsoluteAxis::Horizontal);
  collapse_empty_auto_fit_tracks(rows, row_tracks, extent.row_min, items, AbsoluteAxis::Vertical);

  const float inner_width = size_columns(tree, c, column_tracks, extent.column_min, items);
  const float inner_height = size_rows(tree, c, row_tracks, extent.row_min, items, column_tracks, extent.column_min);
  const Size<float> inner{inner_width, inner_height};
  // The border box is never smaller than padding plus border, whatever the inner size came out as.
  const Size<float> size = max_each(inner + sum_axes(c.content_inset), sum_axes(c.padding + c.border));
  if (!perform) return sized_output(size, style, input.parent_size.width, tree);

  position_tracks(column_tracks, c.content_inset.left, inner.width, c.gap.width, style.justify_content);
  position_tracks(row_tracks, c.content_inset.top, inner.height, c.gap.height, style.align_content);

  // §11: each item in its area.
  Size<float> content{};
  for (const GridTrack& t : column_tracks) content.width = std::max(content.width, t.offset + t.base_size);
  for (const GridTrack& t : row_tracks) content.height = std::max(content.height, t.offset + t.base_size);
  std::vector<LayoutOutput> outputs;
  outputs.reserve(items.size());
  for (GridItem& item : items) {
    const AreaRect ax = area_of(column_tracks, extent.column_min, item.column);
    const AreaRect ay = area_of(row_tracks, extent.row_min, item.row);
    const Size<float> area{ax.size, ay.size};
    const BoxSizes sizes = resolve_box_sizes(*item.style, to_opt(area), item.pb, tree);
    // The width is settled first, because the height measurement below takes it as known.
    const float width =
        item_axis_size(tree, item, AbsoluteAxis::Horizontal, sizes, {std::nullopt, sizes.size.height}, area);
    OptSize known{width, std::nullopt};
    // An auto height on a stretched item is left open so that item_axis_size can stretch it. In
    // the other cases an aspect ratio may supply the height from the width.
    if (sizes.size.height || item.align_self != AlignSelf::Stretch) {
      known = apply_aspect_ratio({width, sizes.size.height}, item.style->aspect_ratio);
    }
    const float height =
        known.height ? *known.height : item_axis_size(tree, item, AbsoluteAxis::Vertical, sizes, known, area);
    const LayoutOutput out = perform_child_layout(
        tree, item.node, {width, height}, to_opt(area),
        {AvailableSpace::definite(area.width), AvailableSpace::definite(area.height)}, SizingMode::InherentSize);
    // Alignment uses the size the child reported, which need not equal the size it was offered.
    const AxisFit fx = fit_in_area(ax, out.size.width, item.margin.left, item.margin.right, item.justify_self);
    const AxisFit fy = fit_in_area(ay, out.size.height, item.margin.top, item.margin.bottom, item.align_self);
    item.margin_used = {fx.margin_start, fx.margin_end, fy.margin_start, fy.margin_end};
    item.size = out.size;
    item.location = {fx.position, fy.position};
    item.baseline = out.first_baselines.y;
    // Kept in step with items by index, so items must not be reordered between here and the loop
    // that stores the layouts.
    outputs.push_back(out);
  }

  // Baseline alignment: items of one row aligned to baseline share the row's largest ascent.
  for (std::size_t i = 0; i < items.size(); ++i) {
    GridItem& item = items[i];
    // An auto margin above or below has already taken the free space, so such an item keeps the
    // position fit_in_area gave it.
    if (item.align_self != AlignSelf::Baseline || !item.margin.top || !item.margin.bottom) continue;
    float ascent = 0.0f;
    for (const GridItem& other : items) {
      if (other.align_self != AlignSelf::Baseline || other.row.start != item.row.start) continue;
      // An item without a baseline uses its bottom edge. With baselines 20 and 30 and top margins
      // 0 and 5, the shared ascent is 35, so the items move to 15 and 5 below the row's start and
      // their baselines meet.
      ascent = std::max(ascent, other.margin_used.top + other.baseline.value_or(other.size.height));
    }
    const AreaRect ay = area_of(row_tracks, extent.row_min, item.row);
    item.location.y = ay.start + ascent - item.baseline.value_or(item.size.height);
  }

  OptFloat first_baseline;
  // Finds the topmost row in which an item starts; leading empty rows are passed over. The
  // container's baseline comes from the first item in order that starts there, and stays absent if
  // there are no items.
  int first_row_line = extent.row_max;
  for (const GridItem& item : items) first_row_line = std::min(first_row_line, item.row.start);
  for (std::size_t i = 0; i < items.size(); ++i) {
    GridItem& item = items[i];
    const Point<float> offset = relative_offset(*item.style, inner, tree);
    LayoutOutput placed = outputs[i];
    placed.size = item.size;
    // The relative offset shifts only the stored position. The baseline below is taken from
    // item.location, so moving an item relatively does not move the container's baseline.
    const Point<float> far = store_child_layout(tree, {item.node, item.order, item.style},
                                                {item.location.x + offset.x, item.location.y + offset.y}, placed,
                                                item.padding, item.border, item.margin_used);
    content = max_each(content, {far.x, far.y});
    if (!first_baseline && item.row.start == first_row_line) {
      first_baseline = item.location.y + item.baseline.value_or(item.size.height);
    }
  }

  // Runs last because an area may fall back to the padding box, which needs the container's final
  // size, and because the track offsets must be set.
  for (const ChildRef& child : children.absolute) {
    const Style& child_style = *child.style;
    const AbsoluteContainingBlock cb = absolute_area(child_style, rows, columns, row_tracks, extent.row_min,
                                                     column_tracks, extent.column_min, c, size, style);
    // The static position is the start of the child's own grid area, aligned by its own values,
    // then the container's defaults, then start.
    StaticPosition sp;
    sp.start = cb.offset;
    sp.area = cb.size;
    const std::optional<AlignItems> js = child_style.justify_self ? child_style.justify_self : style.justify_items;
    const std::optional<AlignItems> as = child_style.align_self ? child_style.align_self : style.align_items;
    sp.align_x = physical(js.value_or(AlignSelf::Start));
    sp.align_y = physical(as.value_or(AlignSelf::Start));
    const Point<float> far = layout_absolute_child(tree, child.node, child.order, cb, sp);
    content = max_each(content, {far.x, far.y});
  }

  DetailedGridInfo info;
  info.columns = tracks_info(column_tracks, extent.column_min, static_cast<int>(columns.tracks.size()),
                             c.content_inset.left, c.content_inset.left + inner.width);
  info.rows = tracks_info(row_tracks, extent.row_min, static_cast<int>(rows.tracks.size()), c.content_inset.top,
                          c.content_inset.top + inner.height);
  info.items.reserve(items.size());
  for (const GridItem& item : items) {
    info.items.push_back({item.row.start + 1, item.row.end + 1, item.column.start + 1, item.column.end + 1});
  }
  tree.set_detailed_grid_info(node, std::move(info));

  return container_output(size, content, c, first_baseline, style, input.parent_size.width, tree);
}

}  // namespace tavrin
