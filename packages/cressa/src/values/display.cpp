/*
 * Translates between display keywords and the outside, inside and list-item triple. One table
 * serves both directions: parse_display looks up a lone keyword by name, and display_css looks up
 * a triple by value to print its short name. Several keywords are instead collected one at a time
 * in any order, so "inline flow-root" and "inline-block" end as the same triple. blockify works on
 * the triple alone.
 */
#include "cressa/values/display.h"

#include "cressa/parser.h"

namespace cressa {
namespace {

using O = DisplayOutside;
using I = DisplayInside;

struct Named {
  std::string_view name;
  Display value;
};

// Each value occurs once, which matters for printing: display_css takes the first match, so a
// second name for the same triple would parse but never be printed.
constexpr Named kSingle[] = {
    {"none", {O::None, I::None, false}},
    {"contents", {O::None, I::Contents, false}},
    {"block", {O::Block, I::Flow, false}},
    {"inline", {O::Inline, I::Flow, false}},
    {"flow-root", {O::Block, I::FlowRoot, false}},
    {"flex", {O::Block, I::Flex, false}},
    {"grid", {O::Block, I::Grid, false}},
    {"table", {O::Block, I::Table, false}},
    {"list-item", {O::Block, I::Flow, true}},
    {"inline-block", {O::Inline, I::FlowRoot, false}},
    {"inline-flex", {O::Inline, I::Flex, false}},
    {"inline-grid", {O::Inline, I::Grid, false}},
    {"inline-table", {O::Inline, I::Table, false}},
    {"table-row-group", {O::InternalTable, I::TableRowGroup, false}},
    {"table-header-group", {O::InternalTable, I::TableHeaderGroup, false}},
    {"table-footer-group", {O::InternalTable, I::TableFooterGroup, false}},
    {"table-row", {O::InternalTable, I::TableRow, false}},
    {"table-cell", {O::InternalTable, I::TableCell, false}},
    {"table-column-group", {O::InternalTable, I::TableColumnGroup, false}},
    {"table-column", {O::InternalTable, I::TableColumn, false}},
    {"table-caption", {O::TableCaption, I::FlowRoot, false}},
};

}  // namespace

std::optional<Display> parse_display(TokenStream& s) {
  const Token& first = s.peek_skip_ws();
  if (first.type != TokenType::Ident) return std::nullopt;
  std::uint32_t save = s.position();
  s.next();
  // A lone keyword must be looked up in the table, since names such as "none" or "table-cell" have
  // no place in the multi-keyword form.
  if (s.only_ws_left()) {
    for (const auto& n : kSingle) {
      if (first.is_ident(n.name)) return n.value;
    }
    s.set_position(save);
    return std::nullopt;
  }
  // Multi-keyword form: <display-outside> || <display-inside> || list-item.
  s.set_position(save);
  // An empty optional means the part has not been seen yet. That is what rejects repeats: in
  // "block inline" the second word finds outside already set and falls through to the failure.
  std::optional<O> outside;
  std::optional<I> inside;
  bool list_item = false;
  while (!s.only_ws_left()) {
    const Token& t = s.next_skip_ws();
    if (!outside && t.is_ident("block")) outside = O::Block;
    else if (!outside && t.is_ident("inline")) outside = O::Inline;
    else if (!inside && t.is_ident("flow")) inside = I::Flow;
    else if (!inside && t.is_ident("flow-root")) inside = I::FlowRoot;
    else if (!inside && t.is_ident("flex")) inside = I::Flex;
    else if (!inside && t.is_ident("grid")) inside = I::Grid;
    else if (!inside && t.is_ident("table")) inside = I::Table;
    else if (!list_item && t.is_ident("list-item")) list_item = true;
    else return std::nullopt;
  }
  // A list item needs flow or flow-root inside, so "list-item flex" is refused.
  if (list_item && inside && *inside != I::Flow && *inside != I::FlowRoot) return std::nullopt;
  // Parts left out default to block and flow, so "flow-root list-item" becomes a block-level list
  // item.
  return Display{outside.value_or(O::Block), inside.value_or(I::Flow), list_item};
}

Display blockify(Display d) {
  if (d.is_none() || d.is_contents()) return d;
  switch (d.outside) {
    case O::Inline:
      d.outside = O::Block;
      // inline-flex, inline-grid and inline-table keep their inside type and become flex, grid and
      // table.
      if (d.inside == I::FlowRoot) d.inside = I::Flow;  // inline-block becomes block
      break;
    case O::InternalTable:
    case O::TableCaption:
      // Table parts and captions lose their table role and become plain blocks.
      d.outside = O::Block;
      d.inside = I::Flow;
      break;
    default: break;
  }
  return d;
}

std::string_view display_css(Display d) {
  // The short name wins over the long form, so "block flex" prints as "flex".
  for (const auto& n : kSingle) {
    if (n.value == d) return n.name;
  }
  return d.outside == O::Inline ? "inline" : "block";
}

}  // namespace cressa
