#pragma once

// A stand-in for layout-tree construction, which is not built yet, for the layout tests and the
// document fuzzer: what style flush and construction give the layout.

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "brastel_dom/layout/table.h"
#include "cressa_tavrin/convert.h"
#include "test_support.h"

namespace brastel_dom::testing {

// Each laid-out node's layout parent, by node index.
struct Prepared {
  std::map<std::size_t, NodeId> parent;
};

// Every styled node gets its layout style, and element children become layout children (tables:
// their cells).
inline void prepare(BaseDocument& doc, NodeId id, Prepared& out) {
  node::Node& n = doc.node(id);
  if (const cressa::ComputedStyle style = n.primary_styles()) {
    n.ensure_layout_data().layout_style = cressa_tavrin::convert::to_tavrin_style(*style);
  }
  std::vector<NodeId> children;
  const bool table = n.primary_styles() && n.primary_styles()->display().inside == ::cressa::DisplayInside::Table;
  if (table) {
    layout::TableBuild build = layout::build_table_context(doc, id);
    n.element_data()->special_data =
        node::special::TableRoot{std::shared_ptr<layout::TableContext>(std::move(build.context))};
    n.flags.insert(node::NodeFlags::IS_TABLE_ROOT);
    children = build.layout_children;
  } else {
    for (NodeId child : n.children) {
      if (doc.node(child).is_element()) children.push_back(child);
    }
  }
  // Flex and grid containers lay their children out in `order` order.
  if (n.layout_style().display == tavrin::Display::Flex || n.layout_style().display == tavrin::Display::Grid) {
    std::stable_sort(children.begin(), children.end(), [&](NodeId a, NodeId b) {
      auto order = [&](NodeId c) { return doc.node(c).primary_styles() ? doc.node(c).primary_styles()->order() : 0; };
      return order(a) < order(b);
    });
  }
  for (NodeId child : children) {
    out.parent[brastel_traits::index_of(child)] = id;
    prepare(doc, child, out);
  }
  *n.layout_children.borrow_mut() = children;
}

}  // namespace brastel_dom::testing
