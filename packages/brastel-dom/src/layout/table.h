#pragma once

// Tables laid out as CSS grids: the rows and cells of a table are counted into grid lines, the
// first row gives the column tracks, and the grid algorithm lays the cells out. The painter reads
// the context for the table's borders and row backgrounds.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "brastel_dom/cressa/style_engine.h"
#include "brastel_dom/util/borrow_cell.h"
#include "brastel_traits/node_id.h"
#include "tavrin/grid_info.h"
#include "tavrin/style.h"
#include "tavrin/tree.h"

namespace brastel_dom::document {
class BaseDocument;
}

namespace brastel_dom::layout {

using brastel_traits::NodeId;

struct TableCell {
  NodeId node_id{};
  tavrin::Style style;  // the cell's converted style, placed on its row and columns
};

struct TableRow {
  NodeId node_id{};
  std::uint32_t value = 0;
};

// A caption, laid out across the table's width above the rows (or below them by caption-side).
struct TableCaption {
  NodeId node_id{};
  bool bottom = false;
};

struct TableContext {
  // The table as a grid container: its converted style marked as a table, with the column and row
  // tracks, gaps and (in collapse mode) border widths of the table.
  tavrin::Style style;
  std::vector<TableCell> items;
  std::vector<TableRow> rows;
  std::vector<TableCaption> captions;  // in document order
  // The captions' outer heights above and below the table box at the table's last layout. The
  // table's node holds the captions too (the table wrapper box of CSS); its background and
  // borders belong to the table box between them.
  float captions_above = 0.0f;
  float captions_below = 0.0f;
  // Where the grid's content box starts in the table box at the last layout (the table's border,
  // padding and border spacing): the grid's first gutters count from there.
  tavrin::Point<float> grid_content_origin;
  // Where the grid algorithm put the tracks at the table's last layout; empty until then.
  util::BorrowCell<std::optional<tavrin::DetailedGridInfo>> computed_grid_info;
  // The computed style of the first cell met, whose borders the painter draws for collapsed
  // borders; none for a table without cells.
  cressa::ComputedStyle border_style;
  bool border_collapse = false;
};

struct TableBuild {
  std::unique_ptr<TableContext> context;
  std::vector<NodeId> layout_children;  // the captions, then the cells in item order
};

// Walks the table's rows and cells into a grid.
[[nodiscard]] TableBuild build_table_context(document::BaseDocument& doc, NodeId table_id);

// What one node below a table contributes: cells, rows, first-row column tracks and the border style.
struct TableWalk {
  bool fixed_layout = false;
  bool collapse = false;
  std::uint16_t row = 0;
  std::uint16_t column = 0;
  std::vector<TableCell>& cells;
  std::vector<TableRow>& rows;
  std::vector<tavrin::TrackSizingFunction>& first_row_tracks;
  cressa::ComputedStyle& border_style;
  // Row spans: the last row each column is taken to by a cell of an earlier row of the current
  // row group, and the last row of that group (0 outside a group).
  std::vector<std::uint16_t> taken_until{};
  std::uint16_t group_last_row = 0;
  // Where each row group began: the rows counted before it, and whether it is a body group.
  std::vector<std::pair<std::uint16_t, bool>> group_starts{};
  // Each row's own height (CSS, or its `height` attribute), in row order.
  std::vector<tavrin::Dimension> row_heights{};
};
void collect_table_cells(document::BaseDocument& doc, NodeId node_id, TableWalk& walk);

// The value of a `colspan` attribute: a decimal number from 1 to 1000 (HTML's limits; a missing,
// malformed or zero value gives 1, a larger one 1000).
[[nodiscard]] std::uint16_t parse_colspan(std::optional<std::string_view> value);

// The value of a `rowspan` attribute: a decimal number from 0 to 65534 (HTML's limits; 0 spans to
// the end of the row group; a missing or malformed value gives 1, a larger one 65534).
[[nodiscard]] std::uint16_t parse_rowspan(std::optional<std::string_view> value);

// Lays a table out: its cells through the grid algorithm, its captions above or below the grid
// across the table's width (the table's box holds both).
[[nodiscard]] tavrin::LayoutOutput compute_table_layout(document::BaseDocument& doc,
                                                        const std::shared_ptr<TableContext>& context,
                                                        const tavrin::LayoutInput& input);

// The document and one table, seen by the grid algorithm as a grid container whose child i is
// cell i. The container itself is `container_id()`.
class TableTreeWrapper final : public tavrin::LayoutTree {
 public:
  TableTreeWrapper(document::BaseDocument& doc, std::shared_ptr<TableContext> context)
      : doc_(doc), context_(std::move(context)) {}

  [[nodiscard]] static tavrin::NodeId container_id() { return tavrin::NodeId{~std::uint64_t{0}}; }

  [[nodiscard]] std::size_t child_count(tavrin::NodeId node) const override;
  [[nodiscard]] tavrin::NodeId child_id(tavrin::NodeId node, std::size_t index) const override;
  [[nodiscard]] const tavrin::Style& style(tavrin::NodeId node) const override;
  void set_unrounded_layout(tavrin::NodeId node, const tavrin::Layout& layout) override;
  tavrin::LayoutOutput compute_child_layout(tavrin::NodeId node, const tavrin::LayoutInput& input) override;
  void set_detailed_grid_info(tavrin::NodeId node, tavrin::DetailedGridInfo&& info) override;
  [[nodiscard]] float resolve_calc_value(tavrin::CalcRef calc, float basis) const override;

 private:
  [[nodiscard]] const TableCell& item(tavrin::NodeId node) const;
  document::BaseDocument& doc_;
  std::shared_ptr<TableContext> context_;
};

}  // namespace brastel_dom::layout
