#include "brastel_dom/layout/table.h"

#include <algorithm>
#include <charconv>

#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/dispatch.h"
#include "cressa_tavrin/convert.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::layout {

namespace {

using cressa::DisplayInside;
using ::cressa::Keyword;
using ::cressa::PropertyId;

void clear_construction_damage(node::Node& n) {
  if (auto* data = n.cressa_element_data.get()) data->damage &= static_cast<std::uint16_t>(~node::damage::construction);
}

std::uint16_t saturating_add(std::uint16_t a, std::uint32_t b) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 65535));
}

// The first-row column track of a cell: its specified width plus its horizontal padding, a
// percentage under table-layout fixed, auto otherwise.
tavrin::TrackSizingFunction column_track(const cressa::ComputedStyle& cell, bool fixed_layout) {
  const auto* width = cell->length(PropertyId::Width);
  if (!width) return tavrin::TrackSizingFunction::auto_();
  if (width->is_length()) {
    auto padding = [&](PropertyId side) {
      const auto* p = cell->length(side);
      return p && p->is_length() ? p->length : 0.0f;
    };
    return tavrin::TrackSizingFunction::fixed(tavrin::LengthPercentage::length(
        width->length + padding(PropertyId::PaddingLeft) + padding(PropertyId::PaddingRight)));
  }
  if (width->is_percentage() && fixed_layout) {
    return tavrin::TrackSizingFunction::fixed(tavrin::LengthPercentage::percent(width->percent));
  }
  return tavrin::TrackSizingFunction::auto_();
}

std::int16_t grid_line(std::uint32_t n) { return static_cast<std::int16_t>(std::min<std::uint32_t>(n, 32767)); }

// Walks the DOM children of a node, taking the list out while the walk may touch other nodes.
template <class Visit>
void for_each_child(document::BaseDocument& doc, NodeId id, Visit&& visit) {
  std::vector<NodeId> children = std::exchange(doc.node(id).children, {});
  for (NodeId child : children) visit(child);
  doc.node(id).children = std::move(children);
}

}  // namespace

std::uint16_t parse_colspan(std::optional<std::string_view> value) {
  if (!value || value->empty()) return 1;
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), n);
  if (end != value->data() + value->size()) return 1;
  if (error == std::errc::result_out_of_range) return 1000;
  if (error != std::errc{} || n == 0) return 1;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(n, 1000));
}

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
    case DisplayInside::Contents:
    case DisplayInside::TableRowGroup:
    case DisplayInside::TableHeaderGroup:
    case DisplayInside::TableFooterGroup:
      for_each_child(doc, node_id, [&](NodeId child) {
        if (doc.node(child).cressa_element_data.has_data()) clear_construction_damage(doc.node(child));
        collect_table_cells(doc, child, walk);
      });
      return;
    case DisplayInside::TableRow:
      clear_construction_damage(n);
      walk.row = saturating_add(walk.row, 1);
      walk.column = 0;
      walk.rows.push_back({node_id, 0});
      for_each_child(doc, node_id, [&](NodeId child) { collect_table_cells(doc, child, walk); });
      return;
    case DisplayInside::TableCell: {
      static const kestrin_common::Atom colspan_attr("colspan");
      const std::uint16_t colspan = parse_colspan(n.attr(colspan_attr));
      tavrin::Style cell = cressa_tavrin::convert::to_tavrin_style(*style);
      if (!walk.border_style) walk.border_style = style;
      if (walk.row == 1) walk.first_row_tracks.push_back(column_track(style, walk.fixed_layout));
      if (walk.collapse) cell.border = {};
      cell.size.width = tavrin::LengthPercentageAuto::auto_();
      cell.grid_column = {tavrin::GridPlacement::line_at(grid_line(walk.column + 1u)),
                          tavrin::GridPlacement::span_of(colspan)};
      cell.grid_row = {tavrin::GridPlacement::line_at(grid_line(walk.row)), tavrin::GridPlacement::span_of(1)};
      walk.cells.push_back({node_id, std::move(cell)});
      walk.column = saturating_add(walk.column, colspan);
      return;
    }
    default:  // anything else, a nested table included, contributes no cells
      clear_construction_damage(n);
      return;
  }
}

TableBuild build_table_context(document::BaseDocument& doc, NodeId table_id) {
  const node::Node& table = doc.node(table_id);
  const cressa::ComputedStyle style = table.primary_styles();
  auto context = std::make_unique<TableContext>();
  if (style) {
    context->style = cressa_tavrin::convert::to_tavrin_style(*style);
  }
  context->style.item_is_table = true;
  context->style.grid_template_rows.clear();
  context->style.grid_template_columns.clear();
  context->style.grid_template_row_names.clear();
  context->style.grid_template_column_names.clear();

  const bool fixed_layout = style && style->keyword(PropertyId::TableLayout) == Keyword::Fixed;
  context->border_collapse = style && style->keyword(PropertyId::BorderCollapse) == Keyword::Collapse;
  float spacing_h = 0.0f;
  float spacing_v = 0.0f;
  if (style) {
    const std::vector<::cressa::Value>& spacing = ::cressa::list_items(style->get(PropertyId::BorderSpacing));
    auto px = [&](std::size_t i) {
      const auto* lp = i < spacing.size() ? std::get_if<::cressa::LengthPercentage>(&spacing[i]) : nullptr;
      return lp ? lp->length : 0.0f;
    };
    spacing_h = px(0);
    spacing_v = spacing.size() > 1 ? px(1) : spacing_h;
  }

  std::vector<tavrin::TrackSizingFunction> first_row_tracks;
  TableWalk walk{fixed_layout,     context->border_collapse, 0, 0, context->items, context->rows,
                 first_row_tracks, context->border_style};
  // The column count is the one the last row reached.
  for_each_child(doc, table_id, [&](NodeId child) { collect_table_cells(doc, child, walk); });

  while (first_row_tracks.size() < walk.column) first_row_tracks.push_back(tavrin::TrackSizingFunction::auto_());
  for (const tavrin::TrackSizingFunction& t : first_row_tracks) {
    context->style.grid_template_columns.push_back(tavrin::GridTemplateComponent::track(t));
  }
  for (std::uint16_t r = 0; r < walk.row; ++r) {
    context->style.grid_template_rows.push_back(
        tavrin::GridTemplateComponent::track(tavrin::TrackSizingFunction::auto_()));
  }

  if (!context->border_collapse) {
    context->style.gap = {tavrin::LengthPercentage::length(spacing_h), tavrin::LengthPercentage::length(spacing_v)};
  } else {
    float h = 0.0f;
    float v = 0.0f;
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
  out.layout_children.reserve(context->items.size());
  for (const TableCell& cell : context->items) out.layout_children.push_back(cell.node_id);
  out.context = std::move(context);
  return out;
}

const TableCell& TableTreeWrapper::item(tavrin::NodeId node) const {
  if (node.value >= context_->items.size()) kestrin_common::fatal("table cell index out of range");
  return context_->items[static_cast<std::size_t>(node.value)];
}

std::size_t TableTreeWrapper::child_count(tavrin::NodeId node) const {
  return node == container_id() ? context_->items.size() : 0;
}

tavrin::NodeId TableTreeWrapper::child_id(tavrin::NodeId node, std::size_t index) const {
  if (node != container_id() || index >= context_->items.size()) kestrin_common::fatal("table cell index out of range");
  return tavrin::NodeId{index};
}

const tavrin::Style& TableTreeWrapper::style(tavrin::NodeId node) const {
  return node == container_id() ? context_->style : item(node).style;
}

void TableTreeWrapper::set_unrounded_layout(tavrin::NodeId node, const tavrin::Layout& layout) {
  doc_.node(item(node).node_id).ensure_layout_data().unrounded_layout = layout;
}

tavrin::LayoutOutput TableTreeWrapper::compute_child_layout(tavrin::NodeId node, const tavrin::LayoutInput& input) {
  return layout::compute_child_layout(doc_, item(node).node_id, input);
}

void TableTreeWrapper::set_detailed_grid_info(tavrin::NodeId, tavrin::DetailedGridInfo&& info) {
  *context_->computed_grid_info.borrow_mut() = std::move(info);
}

float TableTreeWrapper::resolve_calc_value(tavrin::CalcRef calc, float basis) const {
  return cressa_tavrin::convert::resolve_calc_value(calc, basis);
}

}  // namespace brastel_dom::layout
