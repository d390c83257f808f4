/*
 * Checks grid layout by building a container with explicit tracks, adding children with or without
 * a placement and comparing the resulting boxes with fixed numbers. Several tests also read the
 * grid info stored for the root, which exposes track sizes, gutters, implicit track counts and
 * item lines that the boxes alone do not show. Layout must have run on the root before either is
 * read. The tests cover track sizing, placement, implicit tracks, repeats, alignment and absolute
 * items.
 */
#include <gtest/gtest.h>

#include "style_helpers.h"
#include "test_tree.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

using MinK = MinTrackSizingFunction::Kind;
using MaxK = MaxTrackSizingFunction::Kind;

// Rows come before columns, and start before end. An empty argument leaves that edge at its
// default, so the item is auto-placed on an axis where both edges are empty.
Style placed(GridPlacement row_start, GridPlacement row_end, GridPlacement col_start, GridPlacement col_end) {
  Style s;
  s.grid_row = {std::move(row_start), std::move(row_end)};
  s.grid_column = {std::move(col_start), std::move(col_end)};
  return s;
}

Point<float> at(const TestTree& t, NodeId n) { return t.final_layout(n).location; }

TEST(GridLayout, FixedAndFlexibleTracksWithGaps) {
  TestTree t;
  std::vector<NodeId> kids;
  // Six items without a placement fill the three columns and two rows exactly, in order, so no
  // implicit row is added.
  for (int i = 0; i < 6; ++i) kids.push_back(t.add(Style{}));
  Style g = grid();
  g.size = size_px(430, 200);
  g.grid_template_columns = {single(track_px(100)), single(track_fr(1)), single(track_fr(2))};
  g.grid_template_rows = {single(track_px(50)), single(track_auto())};
  // The first value lies between columns, the second between rows. The third column therefore
  // starts at 100 + 15 + 100 + 15 = 230 and the second row at 50 + 10 = 60.
  g.gap = {lp(15), lp(10)};
  const NodeId root = t.add(g, kids);
  t.layout(root, viewport, false);
  // 430 - 100 - 30 = 300 for the fr tracks: 100 and 200. The auto row takes the rest: 140.
  EXPECT_EQ(at(t, kids[1]), (Point<float>{115, 0}));
  EXPECT_EQ(at(t, kids[2]), (Point<float>{230, 0}));
  EXPECT_EQ(t.final_layout(kids[2]).size, (Size<float>{200, 50}));
  EXPECT_EQ(at(t, kids[3]), (Point<float>{0, 60}));
  EXPECT_EQ(t.final_layout(kids[3]).size, (Size<float>{100, 140}));
  const DetailedGridInfo& info = t.grid_info(root);
  EXPECT_EQ(info.columns.sizes, (std::vector<float>{100, 100, 200}));
  // Gutters have one entry more than the tracks: the first and last are the space at the outer
  // edges, which is 0 here.
  EXPECT_EQ(info.columns.gutters, (std::vector<float>{0, 15, 15, 0}));
  EXPECT_EQ(info.rows.sizes, (std::vector<float>{50, 140}));
  EXPECT_EQ(info.items[4], (DetailedGridItemsInfo{2, 3, 2, 3}));
}

TEST(GridLayout, AutoPlacementSparseDenseSpansAndNegativeLines) {
  struct Case {
    const char* name;
    GridAutoFlow flow;
    std::vector<Point<float>> expected;
  };
  // Items: a spans 2 columns, b spans 3 (does not fit after a in a 3-column grid), c is 1x1, and d
  // is pinned to the last column line pair by negative lines.
  const Case cases[] = {
      {"row", GridAutoFlow::Row, {{0, 0}, {0, 10}, {10, 20}, {0, 20}}},
      {"row dense", GridAutoFlow::RowDense, {{0, 0}, {0, 10}, {20, 0}, {0, 20}}},
      {"column", GridAutoFlow::Column, {{0, 0}, {10, 0}, {20, 10}, {20, 0}}},
  };
  for (const Case& c : cases) {
    TestTree t;
    const NodeId a = t.add(placed({}, {}, {}, GridPlacement::span_of(2)));
    const NodeId b = t.add(placed({}, {}, {}, GridPlacement::span_of(3)));
    const NodeId cc = t.add(Style{});
    const NodeId d = t.add(placed(GridPlacement::line_at(-2), GridPlacement::line_at(-1), {}, {}));
    Style g = grid();
    g.grid_auto_flow = c.flow;
    g.grid_template_columns = {single(track_px(10)), single(track_px(10)), single(track_px(10))};
    g.grid_template_rows = {single(track_px(10)), single(track_px(10)), single(track_px(10))};
    g.grid_auto_rows = {track_px(10)};
    g.grid_auto_columns = {track_px(10)};
    // In column flow the spans run down the rows instead.
    if (c.flow == GridAutoFlow::Column) {
      // Item c has no placement to swap. With the axes exchanged, d holds the top of the third
      // column, so c lands below it at (20, 10).
      for (NodeId n : {a, b, d}) std::swap(t.style_mut(n).grid_row, t.style_mut(n).grid_column);
    }
    const NodeId root = t.add(g, {a, b, cc, d});
    t.layout(root, viewport, false);
    const NodeId all[] = {a, b, cc, d};
    for (std::size_t i = 0; i < 4; ++i) {
      const Point<float> p = at(t, all[i]);
      EXPECT_EQ(p, c.expected[i]) << c.name << " item " << i;
    }
  }
}

TEST(GridLayout, NamedLinesAreasAndImplicitTracks) {
  TestTree t;
  const NodeId header =
      t.add(placed(GridPlacement::named_line("head", 0), {}, GridPlacement::named_line("head", 0), {}));
  // The ends name the area too, so the header covers all of it: both columns, 100 + 200 wide, and
  // the first row, 30 high.
  t.style_mut(header).grid_row.end = GridPlacement::named_line("head", 0);
  t.style_mut(header).grid_column.end = GridPlacement::named_line("head", 0);
  // The column is fixed by the named line, the row is not. The header already fills the first row
  // there, so the item goes to the second, at y 30.
  const NodeId side = t.add(placed({}, {}, GridPlacement::named_line("main-edge", 1), GridPlacement::span_of(1)));
  const NodeId far = t.add(placed(GridPlacement::line_at(5), {}, GridPlacement::line_at(1), {}));
  // Three explicit column lines are -3 to -1 counted from the end, so -4 lies one track before the
  // grid. That adds a column of 11, which shifts the explicit columns right by 11.
  const NodeId before = t.add(placed(GridPlacement::line_at(1), {}, GridPlacement::line_at(-4), {}));
  Style g = grid();
  g.grid_template_columns = {single(track_px(100)), single(track_px(200))};
  g.grid_template_column_names = {{}, {"main-edge"}, {}};
  g.grid_template_rows = {single(track_px(30)), single(track_px(40))};
  g.grid_template_areas = {{"head", 1, 2, 1, 3}};
  g.grid_auto_rows = {track_px(5), track_px(7)};
  g.grid_auto_columns = {track_px(11)};
  const NodeId root = t.add(g, {header, side, far, before});
  t.layout(root, viewport, false);
  // One implicit column (line -4 of 3 explicit lines) sits before the explicit ones.
  EXPECT_EQ(at(t, header), (Point<float>{11, 0}));
  EXPECT_EQ(t.final_layout(header).size, (Size<float>{300, 30}));
  EXPECT_EQ(at(t, side), (Point<float>{111, 30}));
  // Row line 5 starts after two implicit rows of 5 and 7.
  EXPECT_EQ(at(t, far), (Point<float>{11, 82}));
  EXPECT_EQ(at(t, before), (Point<float>{0, 0}));
  EXPECT_EQ(t.grid_info(root).columns.negative_implicit_tracks, 1);
  EXPECT_EQ(t.grid_info(root).rows.positive_implicit_tracks, 3);
}

TEST(GridLayout, IntrinsicTracksMinmaxAndFitContent) {
  TestTree t;
  // Text of 8 words of 10 px: min-content 10, max-content 80.
  const NodeId a = t.add_leaf(Style{}, text_measure(8, 10, 10));
  const NodeId b = t.add_leaf(Style{}, text_measure(8, 10, 10));
  const NodeId c = t.add_leaf(Style{}, text_measure(8, 10, 10));
  const NodeId d = t.add_leaf(Style{}, text_measure(8, 10, 10));
  Style g = grid();
  g.size.width = px(400);
  // The track grows to the max-content width of 80 but is cut off at the limit of 50, which is
  // still above the min-content width of 10.
  MaxTrackSizingFunction fit;
  fit.kind = MaxK::FitContent;
  fit.fixed = lp(50);
  // The fr track has a minimum of 0, so its text does not widen it, and it gets 400 - 10 - 50 - 80
  // = 260.
  g.grid_template_columns = {single({{MinK::MinContent, {}}, {MaxK::MinContent, {}, 0}}),
                             single({{MinK::Auto, {}}, fit}),
                             single(minmax({MinK::Fixed, lp(20)}, {MaxK::MaxContent, {}, 0})),
                             single({{MinK::Fixed, lp(0)}, {MaxK::Fraction, {}, 1}})};
  g.justify_content = JustifyContent::Start;
  const NodeId root = t.add(g, {a, b, c, d});
  t.layout(root, viewport, false);
  const std::vector<float> sizes = t.grid_info(root).columns.sizes;
  // min-content 10; fit-content(50) 50; max-content 80; the fr track takes the rest.
  EXPECT_EQ(sizes, (std::vector<float>{10, 50, 80, 260}));
  // The narrowest column wraps its text into 8 lines of 10. That is the tallest item, so it also
  // sets the height of the single row and of the grid.
  EXPECT_EQ(t.final_layout(a).size.height, 80);  // one word per line
  EXPECT_EQ(t.final_layout(root).size.height, 80);
}

TEST(GridLayout, AutoFillAutoFitAndHugeRepeats) {
  struct Case {
    RepetitionCount::Kind kind;
    std::uint16_t count;
    std::size_t items;
    std::vector<float> expected_sizes;
  };
  // Three tracks of 100 fit into 350, a fourth would not. Two items leave the third track empty:
  // auto-fill keeps its size, auto-fit collapses it to 0.
  const Case cases[] = {
      {RepetitionCount::Kind::AutoFill, 0, 2, {100, 100, 100}},
      {RepetitionCount::Kind::AutoFit, 0, 2, {100, 100, 0}},
  };
  for (const Case& c : cases) {
    TestTree t;
    std::vector<NodeId> kids;
    for (std::size_t i = 0; i < c.items; ++i) kids.push_back(t.add(Style{}));
    Style g = grid();
    g.size.width = px(350);
    g.justify_content = JustifyContent::Start;
    GridTemplateRepetition r;
    r.count = {c.kind, c.count};
    r.tracks = {track_px(100)};
    g.grid_template_columns = {GridTemplateComponent::repetition(r)};
    const NodeId root = t.add(g, kids);
    t.layout(root, viewport, false);
    EXPECT_EQ(t.grid_info(root).columns.sizes, c.expected_sizes);
  }
  // A repeat count past any sensible grid is clamped and still lays out.
  TestTree t;
  const NodeId child = t.add(placed(GridPlacement::line_at(32000), {}, GridPlacement::span_of(65535), {}));
  Style g = grid();
  GridTemplateRepetition r;
  r.count = {RepetitionCount::Kind::Count, 65535};
  r.tracks = {track_px(1), track_px(1), track_px(1)};
  g.grid_template_columns = {GridTemplateComponent::repetition(r)};
  const NodeId root = t.add(g, {child});
  t.layout(root, viewport, false);
  EXPECT_LE(t.grid_info(root).columns.sizes.size(), 20001u);
  EXPECT_LE(t.grid_info(root).rows.sizes.size(), 20001u);
}

TEST(GridLayout, ContentAndSelfAlignment) {
  TestTree t;
  Style centred = sized(20, 20);
  centred.justify_self = AlignSelf::Center;
  centred.align_self = AlignSelf::End;
  const NodeId a = t.add(centred);
  Style margins = sized(20, 20);
  // The edges are left, right, top, bottom. Two auto margins share the free width and centre the
  // item in its column, at 200 + 40 = 240. The auto bottom margin takes all free height, which
  // keeps the item at the top of its row.
  margins.margin = {auto_(), auto_(), px(0), auto_()};
  const NodeId b = t.add(margins);
  const NodeId c = t.add(Style{});  // stretches
  Style g = grid();
  g.size = size_px(300, 200);
  g.grid_template_columns = {single(track_px(100)), single(track_px(100))};
  g.grid_template_rows = {single(track_px(50)), single(track_px(50))};
  // The columns leave 300 - 200 = 100, which goes between them, so the second starts at 200. The
  // rows leave 100 as well, half of it above, so they start at 50 and 100.
  g.justify_content = JustifyContent::SpaceBetween;
  g.align_content = AlignContent::Center;
  const NodeId root = t.add(g, {a, b, c});
  t.layout(root, viewport, false);
  // Centred across its column, (100 - 20) / 2 = 40, and at the end of the first row, 50 + 50 - 20
  // = 80.
  EXPECT_EQ(at(t, a), (Point<float>{40, 80}));
  EXPECT_EQ(at(t, b), (Point<float>{240, 50}));
  EXPECT_EQ(at(t, c), (Point<float>{0, 100}));
  EXPECT_EQ(t.final_layout(c).size, (Size<float>{100, 50}));
  // No gap is set, so these values are purely the space that content alignment hands out,
  // including the space at the outer edges.
  EXPECT_EQ(t.grid_info(root).columns.gutters, (std::vector<float>{0, 100, 0}));
  EXPECT_EQ(t.grid_info(root).rows.gutters, (std::vector<float>{50, 0, 50}));
}

TEST(GridLayout, AbsoluteItemsUseTheirGridArea) {
  TestTree t;
  Style in_area;
  in_area.position = Position::Absolute;
  in_area.grid_row = {GridPlacement::line_at(2), GridPlacement::line_at(3)};
  // For an absolute item an auto line means the padding edge of the container, not the end of a
  // track. The area starts at 10 + 100 = 110, and the insets of 5 take 10 off the width.
  in_area.grid_column = {GridPlacement::line_at(2), GridPlacement::auto_()};
  in_area.inset = {px(5), px(5), px(0), px(0)};
  const NodeId a = t.add(in_area);
  Style whole = sized(10, 10);
  whole.position = Position::Absolute;
  // Without grid lines the area is the whole padding box, 800 by 10 + 100 + 10 = 120. Right and
  // bottom insets of 0 put the item of 10 at 790 and 110.
  whole.inset = {auto_(), px(0), auto_(), px(0)};
  const NodeId b = t.add(whole);
  Style g = grid();
  g.padding = lp_all(10);
  g.grid_template_columns = {single(track_px(100)), single(track_px(100))};
  g.grid_template_rows = {single(track_px(50)), single(track_px(50))};
  const NodeId root = t.add(g, {a, b});
  t.layout(root, viewport, false);
  // Column line 2 to the padding edge (the grid is 800 wide), rows 50 to 100 of the content box.
  EXPECT_EQ(at(t, a), (Point<float>{115, 60}));
  EXPECT_EQ(t.final_layout(a).size, (Size<float>{800 - 110 - 10, 50}));
  EXPECT_EQ(at(t, b), (Point<float>{790, 110}));
}

}  // namespace
