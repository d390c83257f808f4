/*
 * Lays out tables by turning each table into a grid. build_table_context walks the table's
 * children in document order; collect_table_cells records rows, cells, spans and first-row widths
 * through a shared TableWalk, and the results end up in a TableContext. compute_table_layout then
 * needs that finished context: it runs the grid algorithm over it and stacks the captions above
 * and below the grid. TableTreeWrapper is the grid's view of the context, in which a cell is known
 * by its index in the item list and results are written back to the cell's DOM node.
 */
#include "brastel_dom/layout/table.h"

#include <algorithm>
#include <charconv>

#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/dispatch.h"
#include "cressa_tavrin/convert.h"
#include "kestrin_common/fatal.h"
#include "tavrin/grid_layout.h"
#include "tavrin/resolve.h"

namespace brastel_dom::layout {

namespace {

using cressa::DisplayInside;
using ::cressa::Keyword;
using ::cressa::PropertyId;

// Row groups, rows and nodes without a box get no layout children of their own from the grid, so
// their marks are cleared during the walk. relayout::needs_rebuild answers true for as long as a
// construction bit stays set. The other damage bits are kept.
void clear_construction_damage(node::Node& n) {
  if (auto* data = n.cressa_element_data.get()) data->damage &= static_cast<std::uint16_t>(~node::damage::construction);
}

// The sum is formed in 32 bits, so it can pass 65535 before it is cut back. Row and column
// counters therefore stop at the top of their range instead of wrapping to 0.
std::uint16_t saturating_add(std::uint16_t a, std::uint32_t b) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 65535));
}

// The first-row column track of a cell: its specified width plus its horizontal padding and (with
// separate borders) border, a percentage under table-layout fixed, auto otherwise.
tavrin::TrackSizingFunction column_track(const cressa::ComputedStyle& cell, bool fixed_layout, bool collapse) {
  const auto* width = cell->length(PropertyId::Width);
  if (!width) return tavrin::TrackSizingFunction::auto_();
  // A width of 100px with 5px padding on both sides and 1px borders gives a track of 112px, or
  // 110px with collapsed borders. Padding that is not a plain length counts as 0 here. Border
  // widths come in units of 1/60 pixel, hence the division.
  if (width->is_length()) {
    auto padding = [&](PropertyId side) {
      const auto* p = cell->length(side);
      return p && p->is_length() ? p->length : 0.0f;
    };
    const float border =
        collapse ? 0.0f
                 : static_cast<float>(cell->border_width_au(::cressa::Side::Left) +
                                      cell->border_width_au(::cressa::Side::Right)) /
                       60.0f;
    return tavrin::TrackSizingFunction::fixed(tavrin::LengthPercentage::length(
        width->length + padding(PropertyId::PaddingLeft) + padding(PropertyId::PaddingRight) + border));
  }
  if (width->is_percentage() && fixed_layout) {
    return tavrin::TrackSizingFunction::fixed(tavrin::LengthPercentage::percent(width->percent));
  }
  return tavrin::TrackSizingFunction::auto_();
}

// Grid lines are signed 16-bit numbers. A larger line is held at 32767, because a plain cast would
// turn it negative.
std::int16_t grid_line(std::uint32_t n) { return static_cast<std::int16_t>(std::min<std::uint32_t>(n, 32767)); }

// Walks the DOM children of a node, taking the list out while the walk may touch other nodes.
template <class Visit>
void for_each_child(document::BaseDocument& doc, NodeId id, Visit&& visit) {
  // While the list is out, the node seems to have no children, so whatever needs to read
  // doc.node(id).children must do so before this call. The list is put back in its old order once
  // the last visit returns.
  std::vector<NodeId> children = std::exchange(doc.node(id).children, {});
  for (NodeId child : children) visit(child);
  doc.node(id).children = std::move(children);
}

// A caption child of a table, with the side it goes on.
std::optional<TableCaption> caption_of(document::BaseDocument& doc, NodeId id) {
  const node::Node& n = doc.node(id);
  if (!n.is_element()) return std::nullopt;
  const cressa::ComputedStyle style = n.primary_styles();
  if (!style || style->display().outside != cressa::DisplayOutside::TableCaption) return std::nullopt;
  return TableCaption{id, style->keyword(PropertyId::CaptionSide) == Keyword::Bottom};
}

// Header and footer groups count as well as plain ones. Text and nodes without a style are no row
// group, so build_table_context treats them as part of a run of direct rows.
bool is_row_group(document::BaseDocument& doc, NodeId id) {
  const node::Node& n = doc.node(id);
  const cressa::ComputedStyle style = n.is_element() ? n.primary_styles() : cressa::ComputedStyle{};
  if (!style) return false;
  const DisplayInside inside = style->display().inside;
  return inside == DisplayInside::TableRowGroup || inside == DisplayInside::TableHeaderGroup ||
         inside == DisplayInside::TableFooterGroup;
}

}  // namespace

namespace {

// A span attribute as a decimal number up to `most`; a missing or malformed value gives 1, and so
// does 0 where zero is not allowed.
std::uint16_t parse_span(std::optional<std::string_view> value, std::uint16_t most, bool zero_allowed) {
  if (!value || value->empty()) return 1;
  std::uint64_t n = 0;
  // from_chars takes neither a sign nor leading spaces for an unsigned number, so "+3", "-1" and "
  // 3" give 1. Trailing text is refused as well: "3px" stops before the end and gives 1.
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (end != value->data() + value->size()) return 1;
  // The end of the text was checked first, so this is a run of digits too long for 64 bits. It is
  // a valid number that is merely too large, and gets the limit rather than 1.
  if (error == std::errc::result_out_of_range) return most;
  if (error != std::errc{} || (n == 0 && !zero_allowed)) return 1;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(n, most));
}

}  // namespace

// "5000" gives 1000, and "0" gives 1.
std::uint16_t parse_colspan(std::optional<std::string_view> value) { return parse_span(value, 1000, false); }

// Zero is passed on as 0, which row_span reads as "to the end of the row group".
std::uint16_t parse_rowspan(std::optional<std::string_view> value) { return parse_span(value, 65534, true); }

namespace {

bool is_row(document::BaseDocument& doc, NodeId id) {
  const node::Node& n = doc.node(id);
  if (!n.is_element()) return false;
  const cressa::ComputedStyle style = n.primary_styles();
  return style && style->display().inside == DisplayInside::TableRow;
}

bool is_contents(document::BaseDocument& doc, NodeId id) {
  const node::Node& n = doc.node(id);
  if (!n.is_element()) return false;
  const cressa::ComputedStyle style = n.primary_styles();
  return style && style->display().inside == DisplayInside::Contents;
}

// The rows a node puts into its row group: itself when it is a row, the rows below it when it has
// no box of its own (display: contents).
std::uint32_t rows_of(document::BaseDocument& doc, NodeId id) {
  if (is_row(doc, id)) return 1;
  if (!is_contents(doc, id)) return 0;
  std::uint32_t rows = 0;
  // Nested display: contents nodes are followed to any depth: one that holds a row and another
  // such node with two rows counts as 3. A row group inside counts as 0, since it starts a group
  // of its own when the walk reaches it.
  for (const NodeId child : doc.node(id).children) rows += rows_of(doc, child);
  return rows;
}

// Starts a row group of `rows` rows: spans from earlier groups end here.
void begin_row_group(TableWalk& walk, std::uint32_t rows, bool body) {
  walk.taken_until.clear();
  // walk.row is the number of rows already walked. With 2 rows done and 3 in this group, the group
  // covers rows 3 to 5 and group_last_row becomes 5.
  walk.group_last_row = static_cast<std::uint16_t>(std::min<std::uint32_t>(walk.row + rows, 65535));
  // The start is stored as the count of rows before the group, so row_groups gets a group's size
  // by subtracting neighbouring starts.
  walk.group_starts.emplace_back(walk.row, body);
}

void begin_row_group(document::BaseDocument& doc, NodeId group, TableWalk& walk, bool body) {
  std::uint32_t rows = 0;
  for (const NodeId child : doc.node(group).children) rows += rows_of(doc, child);
  begin_row_group(walk, rows, body);
}

// The rows of each row group that has any, in order, for the grid to share extra height out by.
std::vector<tavrin::TableRowGroup> row_groups(const TableWalk& walk) {
  std::vector<tavrin::TableRowGroup> groups;
  for (std::size_t i = 0; i < walk.group_starts.size(); ++i) {
    const auto [first, body] = walk.group_starts[i];
    // A group ends where the next one starts, and the last ends at the final row. Starts 0 and 2
    // in a table of 5 rows give groups of 2 and 3 rows.
    const std::uint16_t end = i + 1 < walk.group_starts.size() ? walk.group_starts[i + 1].first : walk.row;
    // Groups without rows are left out. Whitespace between two row groups also opens an empty run
    // of direct rows, which disappears here.
    if (end > first) groups.push_back({static_cast<std::uint16_t>(end - first), body});
  }
  return groups;
}

// The number of rows a cell of the current row spans: at most to the end of its row group.
std::uint16_t row_span(const TableWalk& walk, std::uint16_t rowspan) {
  // With no counted group reaching this row, the cell keeps to its own row. Without this test the
  // subtraction below could go negative and wrap: a last row of 0 at row 3 would give 65534.
  if (walk.group_last_row < walk.row) return 1;
  // In a group ending at row 5, a cell in row 3 has 3 rows left: rowspan 2 stays 2, while 9 is cut
  // to 3 and 0 becomes 3.
  const std::uint16_t left = static_cast<std::uint16_t>(walk.group_last_row - walk.row + 1);
  return rowspan == 0 ? left : std::min(rowspan, left);
}

// Skips the columns of the current row that cells of earlier rows span into.
void skip_taken_columns(TableWalk& walk) {
  while (walk.column < walk.taken_until.size() && walk.taken_until[walk.column] >= walk.row) {
    walk.column = saturating_add(walk.column, 1);
  }
}

// Marks the columns of a cell that reaches into later rows. A cell in row 3 at column 1 with
// colspan 2 and 2 rows sets columns 1 and 2 to row 4, so in row 4 skip_taken_columns moves a cell
// from column 1 to column 3. A cell of one row needs no mark, as the column counter itself passes
// it.
void take_columns(TableWalk& walk, std::uint16_t colspan, std::uint16_t rows) {
  if (rows <= 1) return;
  const std::size_t end = std::min<std::size_t>(std::size_t{walk.column} + colspan, 65535);
  // New entries start at 0. Rows are counted from 1, so 0 lies before any row and means the column
  // is free.
  if (walk.taken_until.size() < end) walk.taken_until.resize(end, 0);
  const auto last = static_cast<std::uint16_t>(std::min<std::uint32_t>(walk.row + rows - 1u, 65535));
  // Where spans overlap, the one that reaches further down decides how long the column stays
  // taken.
  for (std::size_t c = walk.column; c < end; ++c) walk.taken_until[c] = std::max(walk.taken_until[c], last);
}

}  // namespace

// Adds one node and what lies below it to the walk, recursing through groups, rows and display:
// contents nodes until it meets cells. The position of a cell depends on the cells visited before
// it, so nodes must be passed in document order.
void collect_table_cells(document::BaseDocument& doc, NodeId node_id, TableWalk& walk) {
  node::Node& n = doc.node(node_id);
  if (!n.is_element() && !n.is_anonymous_block()) return;
  const cressa::ComputedStyle style = n.primary_styles();
  if (!style) return;
  const cressa::Display display = style->display();
  if (display.outside == cressa::DisplayOutside::None && display.inside == DisplayInside::None) {
    clear_construction_damage(n);
    return;
  }
  switch (display.inside) {
    case DisplayInside::TableRowGroup:
    case DisplayInside::TableHeaderGroup:
    case DisplayInside::TableFooterGroup:
      // The group's rows must be counted before for_each_child takes the child list away;
      // afterwards the count would be 0 and rowspans in the group would be cut to 1.
      begin_row_group(doc, node_id, walk, display.inside == DisplayInside::TableRowGroup);
      [[fallthrough]];
    case DisplayInside::Contents:
      for_each_child(doc, node_id, [&](NodeId child) {
        if (doc.node(child).cressa_element_data.has_data()) clear_construction_damage(doc.node(child));
        collect_table_cells(doc, child, walk);
      });
      return;
    case DisplayInside::TableRow:
      clear_construction_damage(n);
      // The counter is raised before the cells are visited, so rows are numbered from 1, as grid
      // lines are. The column starts again at 0 and is moved on by each cell.
      walk.row = saturating_add(walk.row, 1);
      walk.column = 0;
      walk.rows.push_back({node_id, 0});
      // One height is added per row, in step with walk.rows, so that an entry's position tells its
      // row.
      walk.row_heights.push_back(cressa_tavrin::convert::inset(style->get(PropertyId::Height)));
      for_each_child(doc, node_id, [&](NodeId child) { collect_table_cells(doc, child, walk); });
      return;
    case DisplayInside::TableCell: {
      static const kestrin_common::Atom colspan_attr("colspan");
      static const kestrin_common::Atom rowspan_attr("rowspan");
      const std::uint16_t colspan = parse_colspan(n.attr(colspan_attr));
      const std::uint16_t rows = row_span(walk, parse_rowspan(n.attr(rowspan_attr)));
      // The free column has to be found before the placement below reads walk.column.
      skip_taken_columns(walk);
      tavrin::Style cell = cressa_tavrin::convert::to_tavrin_style(*style);
      // The first cell met in the walk supplies the border widths that build_table_context uses
      // for the whole table when borders collapse.
      if (!walk.border_style) walk.border_style = style;
      if (walk.row == 1) walk.first_row_tracks.push_back(column_track(style, walk.fixed_layout, walk.collapse));
      // Collapsed borders are represented by the grid's gaps and the table's own border, so a
      // border left on the cell would take up space twice.
      if (walk.collapse) cell.border = {};
      // The specified width has its effect through the first-row tracks alone. The cell itself is
      // left automatic, and a width given in a later row does not size a column.
      cell.size.width = tavrin::LengthPercentageAuto::auto_();
      cell.grid_column = {tavrin::GridPlacement::line_at(grid_line(walk.column + 1u)),
                          tavrin::GridPlacement::span_of(colspan)};
      cell.grid_row = {tavrin::GridPlacement::line_at(grid_line(walk.row)), tavrin::GridPlacement::span_of(rows)};
      walk.cells.push_back({node_id, std::move(cell)});
      // The marks start at walk.column, so they must be set before the counter moves past the
      // cell.
      take_columns(walk, colspan, rows);
      walk.column = saturating_add(walk.column, colspan);
      return;
    }
    default:  // anything else, a nested table included, contributes no cells
      clear_construction_damage(n);
      return;
  }
}

// Builds the grid description of a table from the current styles and DOM children. A table without
// a style gets a default style, separate borders and no spacing. The returned layout children are
// the captions followed by the cells, each in document order.
TableBuild build_table_context(document::BaseDocument& doc, NodeId table_id) {
  const node::Node& table = doc.node(table_id);
  const cressa::ComputedStyle style = table.primary_styles();
  auto context = std::make_unique<TableContext>();
  if (style) {
    context->style = cressa_tavrin::convert::to_tavrin_style(*style);
  }
  context->style.item_is_table = true;
  // The tracks come from the table's rows and cells. Any grid template in the element's own style
  // would otherwise stand in front of the tracks pushed below.
  context->style.grid_template_rows.clear();
  context->style.grid_template_columns.clear();
  context->style.grid_template_row_names.clear();
  context->style.grid_template_column_names.clear();

  const bool fixed_layout = style && style->keyword(PropertyId::TableLayout) == Keyword::Fixed;
  context->border_collapse = style && style->keyword(PropertyId::BorderCollapse) == Keyword::Collapse;
  float spacing_h = 0.0f;
  float spacing_v = 0.0f;
  if (style) {
    // One value serves both directions: "4px" gives 4 and 4, "4px 2px" gives 4 between columns and
    // 2 between rows. An entry that is missing or no length counts as 0.
    const std::vector<::cressa::Value>& spacing = ::cressa::list_items(style->get(PropertyId::BorderSpacing));
    auto px = [&](std::size_t i) {
      const auto* lp = i < spacing.size() ? std::get_if<::cressa::LengthPercentage>(&spacing[i]) : nullptr;
      return lp ? lp->length : 0.0f;
    };
    spacing_h = px(0);
    spacing_v = spacing.size() > 1 ? px(1) : spacing_h;
  }

  std::vector<tavrin::TrackSizingFunction> first_row_tracks;
  // The walk writes straight into the context's lists and first_row_tracks, so these must outlive
  // it and are complete only after the loop below.
  TableWalk walk{fixed_layout,     context->border_collapse, 0, 0, context->items, context->rows,
                 first_row_tracks, context->border_style};
  // Rows placed directly in the table form a group of their own up to the next row group, like
  // the anonymous row group a browser wraps them in. The column count is the one the last row
  // reached.
  std::vector<NodeId> children = std::exchange(doc.node(table_id).children, {});
  bool in_direct_rows = false;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const NodeId child = children[i];
    // A caption takes no part in the grid and leaves in_direct_rows as it is, so direct rows on
    // either side of it stay in one group.
    if (const auto caption = caption_of(doc, child)) {
      context->captions.push_back(*caption);
      continue;
    }
    const bool group = is_row_group(doc, child);
    if (!group && !in_direct_rows) {
      std::uint32_t rows = 0;
      // Looks ahead to the next row group, because row_span needs the group's last row before the
      // first cell is placed. For two rows followed by a row group the count is 2.
      for (std::size_t j = i; j < children.size() && !is_row_group(doc, children[j]); ++j) {
        rows += rows_of(doc, children[j]);
      }
      begin_row_group(walk, rows, true);
      in_direct_rows = true;
    }
    collect_table_cells(doc, child, walk);
    // Nothing may span out of the finished group, so its marks and its last row are dropped before
    // the next child is looked at.
    if (group) {
      walk.taken_until.clear();
      walk.group_last_row = 0;
      in_direct_rows = false;
    }
  }
  doc.node(table_id).children = std::move(children);

  while (first_row_tracks.size() < walk.column) first_row_tracks.push_back(tavrin::TrackSizingFunction::auto_());
  for (const tavrin::TrackSizingFunction& t : first_row_tracks) {
    context->style.grid_template_columns.push_back(tavrin::GridTemplateComponent::track(t));
  }
  // Each row gets an automatic track; specified row heights travel separately in
  // table_row_heights.
  for (std::uint16_t r = 0; r < walk.row; ++r) {
    context->style.grid_template_rows.push_back(
        tavrin::GridTemplateComponent::track(tavrin::TrackSizingFunction::auto_()));
  }
  context->style.table_row_groups = row_groups(walk);
  // The list is handed over only if at least one row has a height, and then with an entry for each
  // row, automatic ones included.
  if (std::ranges::any_of(walk.row_heights, [](const tavrin::Dimension& h) { return !h.is_auto(); })) {
    context->style.table_row_heights = std::move(walk.row_heights);
  }

  if (!context->border_collapse) {
    context->style.gap = {tavrin::LengthPercentage::length(spacing_h), tavrin::LengthPercentage::length(spacing_v)};
    // The spacing also runs between the table's border and its outer cells (of a table that has
    // rows): it goes on the padding.
    auto widen = [rows = walk.row](tavrin::LengthPercentage& side, float by) {
      if (rows == 0) return;
      if (side.kind() == tavrin::LengthPercentage::Kind::Length) side = tavrin::LengthPercentage::length(side.value() + by);
    };
    widen(context->style.padding.left, spacing_h);
    widen(context->style.padding.right, spacing_h);
    widen(context->style.padding.top, spacing_v);
    widen(context->style.padding.bottom, spacing_v);
  } else {
    float h = 0.0f;
    float v = 0.0f;
    // The gap is the wider of the two facing borders: 1px on the left and 3px on the right give
    // 3px between columns. A table without cells has no border style, and both widths stay 0.
    if (const cressa::ComputedStyle& b = context->border_style) {
      auto width = [&](::cressa::Side side) { return static_cast<float>(b->border_width_au(side)) / 60.0f; };
      h = std::max(width(::cressa::Side::Left), width(::cressa::Side::Right));
      v = std::max(width(::cressa::Side::Top), width(::cressa::Side::Bottom));
    }
    context->style.gap = {tavrin::LengthPercentage::length(h), tavrin::LengthPercentage::length(v)};
    context->style.border = {tavrin::LengthPercentage::length(h), tavrin::LengthPercentage::length(h),
                             tavrin::LengthPercentage::length(v), tavrin::LengthPercentage::length(v)};
  }

  TableBuild out;
  out.layout_children.reserve(context->captions.size() + context->items.size());
  for (const TableCaption& caption : context->captions) out.layout_children.push_back(caption.node_id);
  for (const TableCell& cell : context->items) out.layout_children.push_back(cell.node_id);
  out.context = std::move(context);
  return out;
}

namespace {

tavrin::LayoutOutput grid_layout(TableTreeWrapper& wrapper, const tavrin::LayoutInput& input) {
  // The content size is held to the table's own size, so cells that overflow do not make the table
  // report a larger content area.
  tavrin::LayoutOutput out = tavrin::compute_grid_layout(wrapper, TableTreeWrapper::container_id(), input);
  out.content_size = {std::min(out.content_size.width, out.size.width),
                      std::min(out.content_size.height, out.size.height)};
  return out;
}

// One caption laid out (or measured) at the table's width; its margins do not collapse.
struct PlacedCaption {
  tavrin::Layout layout;
  float outer_height = 0.0f;
};

// Sizes the caption's border box to the table's width less its side margins: 280px in a table of
// 300px with margins of 10px. The location is left for the caller, which also decides whether to
// store the result, so the same code serves for measuring.
PlacedCaption lay_out_caption(document::BaseDocument& doc, const tavrin::CalcResolver& calc, NodeId id, float width,
                              tavrin::RunMode mode) {
  const tavrin::Style& style = doc.node(id).layout_style();
  PlacedCaption placed;
  tavrin::Layout& l = placed.layout;
  l.margin = tavrin::resolve_or_zero(style.margin, width, calc);
  l.padding = tavrin::resolve_or_zero(style.padding, width, calc);
  l.border = tavrin::resolve_or_zero(style.border, width, calc);
  tavrin::LayoutInput input;
  input.run_mode = mode;
  input.known_dimensions = {std::max(0.0f, width - l.margin.left - l.margin.right), std::nullopt};
  input.parent_size = {width, std::nullopt};
  input.available_space = {tavrin::AvailableSpace::definite(width), tavrin::AvailableSpace::max_content()};
  const tavrin::LayoutOutput out = compute_child_layout(doc, id, input);
  l.size = out.size;
  l.content_size = out.content_size;
  placed.outer_height = out.size.height + l.margin.top + l.margin.bottom;
  return placed;
}

// The widest of the captions' min-content widths (margins included): a table is never narrower,
// whatever its width says or its cells need (CSS Tables 3, the table wrapper box's min-content).
float captions_min_content_width(document::BaseDocument& doc, const tavrin::CalcResolver& calc,
                                 const std::vector<TableCaption>& captions) {
  float widest = 0.0f;
  // Each caption is measured under a min-content constraint in a size-only run, which leaves the
  // real layout to lay_out_caption.
  for (const TableCaption& caption : captions) {
    const tavrin::Style& style = doc.node(caption.node_id).layout_style();
    const tavrin::Rect<float> margin = tavrin::resolve_or_zero(style.margin, std::nullopt, calc);
    tavrin::LayoutInput input;
    input.run_mode = tavrin::RunMode::ComputeSize;
    input.available_space = {tavrin::AvailableSpace::min_content(), tavrin::AvailableSpace::max_content()};
    const float width = compute_child_layout(doc, caption.node_id, input).size.width + margin.left + margin.right;
    widest = std::max(widest, width);
  }
  return widest;
}

}  // namespace

tavrin::LayoutOutput compute_table_layout(document::BaseDocument& doc, const std::shared_ptr<TableContext>& context,
                                          const tavrin::LayoutInput& input) {
  TableTreeWrapper wrapper(doc, context);
  // The origin is kept only from a real layout, so measuring runs do not replace it. It is
  // relative to the grid's own corner; the height of the captions above is kept apart in
  // captions_above.
  if (input.run_mode == tavrin::RunMode::PerformLayout) {
    const tavrin::OptFloat basis = input.parent_size.width;
    const auto border = tavrin::resolve_or_zero(context->style.border, basis, wrapper);
    const auto padding = tavrin::resolve_or_zero(context->style.padding, basis, wrapper);
    context->grid_content_origin = {border.left + padding.left, border.top + padding.top};
  }
  if (context->captions.empty()) return grid_layout(wrapper, input);

  // The captions take the width of the grid, whose height is what the captions leave of a fixed one.
  float width;
  if (input.known_dimensions.width) {
    width = *input.known_dimensions.width;
  } else {
    // With no width imposed, the grid is first measured alone, since the captions need a width
    // before their heights are known.
    tavrin::LayoutInput measure = input;
    measure.run_mode = tavrin::RunMode::ComputeSize;
    width = grid_layout(wrapper, measure).size.width;
  }
  width = std::max(width, captions_min_content_width(doc, wrapper, context->captions));
  const bool perform = input.run_mode == tavrin::RunMode::PerformLayout;
  std::vector<PlacedCaption> captions;
  float top = 0.0f;
  float bottom = 0.0f;
  for (const TableCaption& caption : context->captions) {
    captions.push_back(lay_out_caption(doc, wrapper, caption.node_id, width, input.run_mode));
    (caption.bottom ? bottom : top) += captions.back().outer_height;
  }
  tavrin::LayoutInput grid_input = input;
  grid_input.known_dimensions.width = width;
  // Of a fixed height of 200px with captions of 30px above and 20px below, the grid gets 150px,
  // and adding the captions back at the end gives 200px again. If the captions need more than the
  // fixed height, the grid is given 0.
  if (input.known_dimensions.height) {
    grid_input.known_dimensions.height = std::max(0.0f, *input.known_dimensions.height - top - bottom);
  }
  tavrin::LayoutOutput out = grid_layout(wrapper, grid_input);
  if (perform) {
    context->captions_above = top;
    context->captions_below = bottom;
    float y_top = 0.0f;
    // Must be taken after the grid's layout and before the captions are added to out.size.height.
    // Captions of 20px and 30px above a grid of 100px start at 0 and 20, and the first one below
    // at 150.
    float y_bottom = top + out.size.height;
    for (std::size_t i = 0; i < captions.size(); ++i) {
      tavrin::Layout& l = captions[i].layout;
      float& y = context->captions[i].bottom ? y_bottom : y_top;
      // Captions are numbered after the cells: in a table of 6 cells the first caption gets 6.
      l.order = static_cast<std::uint32_t>(context->items.size() + i);
      l.location = {l.margin.left, y + l.margin.top};
      y += captions[i].outer_height;
      // Captions are not children of the grid, so set_unrounded_layout never reaches them and
      // their layout is stored here.
      doc.node(context->captions[i].node_id).ensure_layout_data().unrounded_layout = l;
    }
    // The grid has just placed the cells relative to its own top edge; they move down by the
    // height of the captions above it.
    for (const TableCell& cell : context->items) {
      doc.node(cell.node_id).ensure_layout_data().unrounded_layout.location.y += top;
    }
  }
  out.size.height += top + bottom;
  out.content_size.height += top + bottom;
  // The baseline was measured from the top of the grid and moves down with it.
  if (out.first_baselines.y) *out.first_baselines.y += top;
  return out;
}

// Turns a grid node back into its cell. The index is valid only while the item list keeps its
// order and length.
const TableCell& TableTreeWrapper::item(tavrin::NodeId node) const {
  if (node.value >= context_->items.size()) kestrin_common::fatal("table cell index out of range");
  return context_->items[static_cast<std::size_t>(node.value)];
}

// The grid sees two levels, the table and its cells. What is inside a cell is hidden from it and
// laid out through compute_child_layout.
std::size_t TableTreeWrapper::child_count(tavrin::NodeId node) const {
  return node == container_id() ? context_->items.size() : 0;
}

tavrin::NodeId TableTreeWrapper::child_id(tavrin::NodeId node, std::size_t index) const {
  if (node != container_id() || index >= context_->items.size()) kestrin_common::fatal("table cell index out of range");
  return tavrin::NodeId{index};
}

// For a cell this is the copy adjusted during the walk, with its grid placement and automatic
// width, not the style on the DOM node.
const tavrin::Style& TableTreeWrapper::style(tavrin::NodeId node) const {
  return node == container_id() ? context_->style : item(node).style;
}

void TableTreeWrapper::set_unrounded_layout(tavrin::NodeId node, const tavrin::Layout& layout) {
  doc_.node(item(node).node_id).ensure_layout_data().unrounded_layout = layout;
}

tavrin::LayoutOutput TableTreeWrapper::compute_child_layout(tavrin::NodeId node, const tavrin::LayoutInput& input) {
  // The qualified name picks the free function that lays out a DOM node; the bare name would find
  // this method again.
  return layout::compute_child_layout(doc_, item(node).node_id, input);
}

void TableTreeWrapper::set_detailed_grid_info(tavrin::NodeId, tavrin::DetailedGridInfo&& info) {
  *context_->computed_grid_info.borrow_mut() = std::move(info);
}

float TableTreeWrapper::resolve_calc_value(tavrin::CalcRef calc, float basis) const {
  return cressa_tavrin::convert::resolve_calc_value(calc, basis);
}

}  // namespace brastel_dom::layout
