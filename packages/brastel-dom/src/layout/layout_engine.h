#pragma once

// The box-layout engine's per-node records as the document engine holds them: the engine's
// (tavrin's) style record, layout record and per-node cache.

#include "tavrin/cache.h"
#include "tavrin/geometry.h"
#include "tavrin/layout.h"
#include "tavrin/style.h"

namespace brastel_dom::layout {

using Point = tavrin::Point<float>;
using Size = tavrin::Size<float>;
using Edges = tavrin::Rect<float>;

// A box-layout result in CSS pixels: location relative to the layout parent's border box.
using Layout = tavrin::Layout;

// The box-layout engine's style record of a node (filled from its computed style).
using LayoutStyle = tavrin::Style;

// The measurement cache of a node: one final entry and nine measure entries.
using LayoutCache = tavrin::Cache;

// The grid that a table root lays out as; shared from the table root's special data.
struct TableContext;

}  // namespace brastel_dom::layout
