/*
 * Checks the layout cache and the rounding of final layouts to whole pixels. The first test stores
 * and fetches entries directly; the second goes through a whole tree and counts computations, to
 * show that a repeated layout is served from the caches and that clearing them changes no result.
 * The rounding tests use three equal flex items in a row that starts at a fraction of a pixel, so
 * that no inner edge falls on a whole pixel.
 */
#include <gtest/gtest.h>

#include "style_helpers.h"
#include "tavrin/cache.h"
#include "test_tree.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

TEST(Cache, MatchesKnownSizesAndSpaceAndKeepsMeasurementsApart) {
  Cache cache;
  EXPECT_TRUE(cache.is_empty());
  LayoutOutput wide = LayoutOutput::from_outer_size({300, 10});
  LayoutOutput narrow = LayoutOutput::from_outer_size({40, 80});
  const Size<AvailableSpace> max{AvailableSpace::max_content(), AvailableSpace::max_content()};
  const Size<AvailableSpace> min{AvailableSpace::min_content(), AvailableSpace::max_content()};
  cache.store({}, max, RunMode::ComputeSize, wide);
  // The known sizes are the same as in the entry before and only the available width differs; one
  // shared slot would lose the first measurement.
  cache.store({}, min, RunMode::ComputeSize, narrow);
  EXPECT_EQ(cache.get({}, max, RunMode::ComputeSize), wide);
  EXPECT_EQ(cache.get({}, min, RunMode::ComputeSize), narrow);
  // Asking at the width a measurement came out at is answered by it.
  EXPECT_EQ(cache.get({300.0f, std::nullopt}, min, RunMode::ComputeSize), wide);
  // A definite 100 px is neither of the stored constraints and no stored width matches it, so this
  // must miss.
  EXPECT_FALSE(cache.get({}, {AvailableSpace::definite(100), AvailableSpace::max_content()}, RunMode::ComputeSize));
  // A full layout needs the final entry; a measurement may use it.
  EXPECT_FALSE(cache.get({}, max, RunMode::PerformLayout));
  LayoutOutput full = LayoutOutput::from_outer_size({100, 20});
  cache.store({100.0f, std::nullopt}, max, RunMode::PerformLayout, full);
  EXPECT_EQ(cache.get({100.0f, std::nullopt}, max, RunMode::PerformLayout), full);
  EXPECT_EQ(cache.get({100.0f, std::nullopt}, max, RunMode::ComputeSize), full);
  // Hidden layout is not answered from the cache, even where sizes and space match a full entry.
  EXPECT_FALSE(cache.get({100.0f, std::nullopt}, max, RunMode::PerformHiddenLayout));
  cache.clear();
  EXPECT_TRUE(cache.is_empty());
}

// A nested flex and grid tree laid out twice: the second pass is answered from the caches, and a
// cleared cache gives the same result again.
TEST(Cache, WarmRelayoutComputesNothingAndMatchesCold) {
  TestTree t;
  std::vector<NodeId> rows;
  for (int r = 0; r < 5; ++r) {
    std::vector<NodeId> cells;
    // The number of words grows with the column, so that the auto and fr tracks have different
    // content to size.
    for (int c = 0; c < 4; ++c) cells.push_back(t.add_leaf(Style{}, text_measure(3 + c, 12, 14)));
    Style g = grid();
    g.grid_template_columns = {single(track_auto()), single(track_fr(1)), single(track_fr(2)), single(track_auto())};
    rows.push_back(t.add(g, cells));
  }
  Style column = flex(FlexDirection::Column);
  const NodeId root = t.add(column, rows);
  t.layout(root, viewport);
  std::vector<Layout> first;
  // Node ids run from 0 up in the order of adding, so counting up reaches every node.
  for (std::size_t i = 0; i < t.node_count(); ++i) first.push_back(t.final_layout(NodeId{i}));
  const std::size_t cold = t.computations();
  // Without this check a counter that never moved would pass the comparison below.
  EXPECT_GT(cold, 0u);
  t.layout(root, viewport);
  EXPECT_EQ(t.computations(), cold);
  t.clear_caches();
  t.layout(root, viewport);
  for (std::size_t i = 0; i < t.node_count(); ++i) EXPECT_EQ(t.final_layout(NodeId{i}), first[i]) << i;
}

TEST(Rounding, RoundsCumulativeEdgesSoNeighboursStillTouch) {
  TestTree t;
  std::vector<NodeId> thirds;
  for (int i = 0; i < 3; ++i) {
    Style s;
    // Growing equally from a basis of zero gives each item exactly a third of the row, 33.33 px.
    s.flex_grow = 1;
    s.flex_basis = px(0);
    thirds.push_back(t.add(s));
  }
  Style row = flex();
  row.size = size_px(100, 10);
  row.margin.left = px(0.4f);
  const NodeId inner = t.add(row, thirds);
  const NodeId root = t.add(Style{}, {inner});
  t.layout(root, viewport);
  float x = t.final_layout(inner).location.x;
  float total = 0;
  for (NodeId n : thirds) {
    // Each item must start where the rounded widths before it end, so there is neither a gap nor
    // an overlap.
    EXPECT_EQ(t.final_layout(n).location.x, total);
    total += t.final_layout(n).size.width;
  }
  // The widths come out as 34, 33 and 33; rounding each 33.33 by itself would give 99 and leave a
  // gap.
  EXPECT_EQ(total, 100);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(t.final_layout(thirds[0]).size.width, 34);  // edges 0.4, 33.73, 67.07 -> 0, 34, 67
}

// What rounding moved each content box by, for content drawn where layout put it.
TEST(Rounding, TellsHowFarEachContentBoxLayFromItsRoundedPlace) {
  TestTree t;
  std::vector<NodeId> thirds;
  for (int i = 0; i < 3; ++i) {
    Style s;
    s.flex_grow = 1;
    s.flex_basis = px(0);
    s.padding.left = lp(0.3f);
    thirds.push_back(t.add(s));
  }
  Style row = flex();
  row.size = size_px(100, 10);
  row.margin.left = px(0.4f);
  row.margin.top = px(0.7f);
  const NodeId inner = t.add(row, thirds);
  const NodeId root = t.add(Style{}, {inner});
  t.layout(root, viewport);
  EXPECT_NEAR(t.content_rounding_offset(inner).x, 0.4f, 1e-4f);
  // The top edge at 0.7 rounds up to 1, so the offset is negative: 0.7 - 1 = -0.3.
  EXPECT_NEAR(t.content_rounding_offset(inner).y, -0.3f, 1e-4f);
  // Content boxes from 0.4 + 0.3, 33.73 + 0.3 and 67.07 + 0.3: each within half a pixel of its place.
  const float expected[] = {-0.3f, 0.0333f, 0.3667f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.content_rounding_offset(thirds[i]).x, expected[i], 1e-3f) << i;
    EXPECT_NEAR(t.content_rounding_offset(thirds[i]).y, -0.3f, 1e-4f) << i;
  }
}

}  // namespace
