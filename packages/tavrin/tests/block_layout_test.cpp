/*
 * Checks block layout by laying out whole trees and comparing the final boxes with values worked
 * out by hand. Each test adds its nodes from the leaves up, because a parent is added with the ids
 * of its children, then lays out the root and reads the results. A location is relative to the
 * parent's border box, so a parent's border and padding show up in its children's locations.
 * Unless a test passes its own space, the root gets the shared viewport, which is 800 px wide.
 */
#include <gtest/gtest.h>

#include "style_helpers.h"
#include "test_tree.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Works on a copy and sets only the vertical margins, the ones that collapse between blocks.
Style with_margin(Style s, float top, float bottom) {
  s.margin.top = px(top);
  s.margin.bottom = px(bottom);
  return s;
}

// The root's auto width fills the 800 px viewport, and 10 px of padding on each side leaves 780
// for the stretched child. The root's height is 10 + 50 + 30 + 10 = 100.
TEST(BlockLayout, StacksChildrenAndStretchesTheirWidth) {
  TestTree t;
  const NodeId a = t.add(sized(0, 50));
  // sized() fixes both axes, so the width goes back to auto here; a definite width would not
  // stretch.
  t.style_mut(a).size.width = auto_();
  const NodeId b = t.add(sized(200, 30));
  Style root_style;
  root_style.padding = lp_all(10);
  const NodeId root = t.add(root_style, {a, b});
  t.layout(root, viewport);
  EXPECT_EQ(t.final_layout(root).size, (Size<float>{800, 100}));
  EXPECT_EQ(t.final_layout(a).location, (Point<float>{10, 10}));
  EXPECT_EQ(t.final_layout(a).size, (Size<float>{780, 50}));
  EXPECT_EQ(t.final_layout(b).location, (Point<float>{10, 60}));
  EXPECT_EQ(t.final_layout(b).size, (Size<float>{200, 30}));
}

// CSS 2 §8.3.1 cases: sibling margins, parent and first/last child, empty blocks in between.
TEST(BlockLayout, CollapsesMargins) {
  struct Case {
    const char* name;
    float a_bottom, b_top;
    bool empty_between;
    float expected_b_y;
  };
  // The first box is 50 px high, so b lies at 50 plus the collapsed margin: 50 + max(20, 30), 50 +
  // 20 - 5, 50 - 20, and with the empty block 50 + max(20, 25, 5, 10).
  const Case cases[] = {
      {"larger positive wins", 20, 30, false, 80},
      {"positive and negative add", 20, -5, false, 65},
      {"two negatives: most negative", -10, -20, false, 30},
      {"through an empty block with margins 25/5", 20, 10, true, 75},
  };
  for (const Case& c : cases) {
    TestTree t;
    std::vector<NodeId> kids;
    kids.push_back(t.add(with_margin(sized(100, 50), 0, c.a_bottom)));
    if (c.empty_between) kids.push_back(t.add(with_margin(Style{}, 25, 5)));
    const NodeId b = t.add(with_margin(sized(100, 50), c.b_top, 0));
    kids.push_back(b);
    const NodeId root = t.add(Style{}, kids);
    t.layout(root, viewport);
    EXPECT_EQ(t.final_layout(b).location.y, c.expected_b_y) << c.name;
  }
}

// An empty block's margins collapse through it, but the block itself sits where its top border
// edge would be with a bottom border: below the margins above it, not its own bottom margin.
TEST(BlockLayout, EmptyBlockSitsAboveItsOwnBottomMargin) {
  TestTree t;
  const NodeId a = t.add(with_margin(sized(100, 10), 0, 20));
  const NodeId empty = t.add(with_margin(Style{}, 15, 30));
  const NodeId inner = t.add(with_margin(Style{}, 40, 40));
  // The holder has no content of its own, so its -5 joins the 40 px margins of its child and the
  // margins around it.
  const NodeId holder = t.add(with_margin(Style{}, -5, 0), {inner});
  const NodeId b = t.add(with_margin(sized(100, 10), 10, 0));
  const NodeId root = t.add(Style{}, {a, empty, holder, b});
  t.layout(root, viewport);
  EXPECT_EQ(t.final_layout(empty).location.y, 30);   // 10 + max(20, 15)
  EXPECT_EQ(t.final_layout(holder).location.y, 45);  // 10 + max(20, 15, 30, 40) - 5
  // The holder has no height, so b belongs to the same run of margins: 10 + max(20, 15, 30, 40,
  // 10) - 5.
  EXPECT_EQ(t.final_layout(b).location.y, 45);
}

// Variant 0 is a plain parent, variant 1 has a top border and variant 2 hides its overflow, which
// makes it a scroll container.
TEST(BlockLayout, FirstChildMarginCollapsesThroughParentUnlessBorderOrScroller) {
  for (int variant = 0; variant < 3; ++variant) {
    TestTree t;
    const NodeId child = t.add(with_margin(sized(10, 10), 20, 0));
    Style parent_style = with_margin(Style{}, 5, 0);
    if (variant == 1) parent_style.border.top = lp(1);
    if (variant == 2) parent_style.overflow = {Overflow::Hidden, Overflow::Hidden};
    const NodeId parent = t.add(parent_style, {child});
    const NodeId root = t.add(Style{}, {parent});
    t.layout(root, viewport);
    if (variant == 0) {
      EXPECT_EQ(t.final_layout(parent).location.y, 20);  // max(5, 20), outside the parent
      EXPECT_EQ(t.final_layout(child).location.y, 0);
      EXPECT_EQ(t.final_layout(parent).size.height, 10);
    } else {
      // Here the two margins stay apart: the parent moves by its own 5 px and the child's 20 px
      // lie inside it, after the 1 px border in variant 1.
      EXPECT_EQ(t.final_layout(parent).location.y, 5);
      EXPECT_EQ(t.final_layout(child).location.y, variant == 1 ? 21 : 20);
    }
  }
}

// The parent's height is auto and nothing separates its bottom edge from the child, so the 30 px
// margin passes out of it: the parent stays 10 px high and the next block starts at 10 + 30 = 40.
TEST(BlockLayout, LastChildMarginStaysInsideABoxWithAHeight) {
  TestTree t;
  const NodeId child = t.add(with_margin(sized(10, 10), 0, 30));
  const NodeId auto_parent = t.add(Style{}, {child});
  const NodeId next = t.add(sized(10, 10));
  const NodeId root = t.add(Style{}, {auto_parent, next});
  t.layout(root, viewport);
  EXPECT_EQ(t.final_layout(auto_parent).size.height, 10);
  EXPECT_EQ(t.final_layout(next).location.y, 40);
}

TEST(BlockLayout, AutoMarginsPercentagesMinMaxAndBoxSizing) {
  TestTree t;
  Style centred = sized(200, 10);
  // Two auto margins share the free space equally, (1000 - 200) / 2 = 400 on each side.
  centred.margin.left = auto_();
  centred.margin.right = auto_();
  const NodeId a = t.add(centred);
  Style right = sized(100, 10);
  // A single auto margin takes all the free space, 1000 - 100 = 900, which pushes the box to the
  // right edge.
  right.margin.left = auto_();
  const NodeId b = t.add(right);
  Style percent;
  // Half of 1000 is 500, which the maximum cuts to 300.
  percent.size = {pct(0.5f), px(10)};
  percent.max_size.width = px(300);
  const NodeId c = t.add(percent);
  Style clamped;
  // A tenth of 1000 is 100, which the minimum raises to 120.
  clamped.size = {pct(0.1f), px(10)};
  clamped.min_size.width = px(120);
  const NodeId d = t.add(clamped);
  Style content_box = sized(100, 20);
  // In the content-box case padding and border add 2 * (10 + 2) = 24 to each axis, giving 124 by
  // 44.
  content_box.padding = lp_all(10);
  content_box.border = lp_all(2);
  const NodeId e = t.add(content_box);
  Style border_box = content_box;
  border_box.box_sizing = BoxSizing::BorderBox;
  const NodeId f = t.add(border_box);
  const NodeId root = t.add(Style{}, {a, b, c, d, e, f});
  t.layout(root, {AvailableSpace::definite(1000), AvailableSpace::definite(600)});
  EXPECT_EQ(t.final_layout(a).location.x, 400);
  EXPECT_EQ(t.final_layout(b).location.x, 900);
  EXPECT_EQ(t.final_layout(c).size.width, 300);
  EXPECT_EQ(t.final_layout(d).size.width, 120);
  EXPECT_EQ(t.final_layout(e).size, (Size<float>{124, 44}));
  EXPECT_EQ(t.final_layout(f).size, (Size<float>{100, 24}));  // never below padding and border
  EXPECT_EQ(t.final_layout(f).padding.left, 10);
}

// The insets are listed as left, right, top, bottom. The padding box is 400 + 14 by 300 + 14 and
// starts at 3, inside the border.
TEST(BlockLayout, AbsoluteChildrenUseInsetsAgainstThePaddingBox) {
  TestTree t;
  Style stretch;
  stretch.position = Position::Absolute;
  stretch.inset = {px(10), px(20), px(5), px(15)};
  const NodeId a = t.add(stretch);
  Style bottom_right = sized(50, 40);
  bottom_right.position = Position::Absolute;
  bottom_right.inset = {auto_(), px(0), auto_(), px(0)};
  const NodeId b = t.add(bottom_right);
  Style centred = sized(100, 100);
  centred.position = Position::Absolute;
  // With all insets zero and all margins auto the free space is halved on each axis: 3 + (414 -
  // 100) / 2 = 160 and 3 + (314 - 100) / 2 = 110.
  centred.inset = px_all(0);
  centred.margin = {auto_(), auto_(), auto_(), auto_()};
  const NodeId c = t.add(centred);
  Style statically = sized(10, 10);
  statically.position = Position::Absolute;
  const NodeId d = t.add(statically);
  const NodeId flow = t.add(sized(10, 30));
  // Without insets an absolute child stays where the flow had got to: d before the 30 px block at
  // 3 + 7 = 10, e after it at 40.
  const NodeId e = t.add(statically);
  Style container = sized(400, 300);
  container.border = lp_all(3);
  container.padding = lp_all(7);
  const NodeId root = t.add(container, {a, b, c, d, flow, e});
  t.layout(root, viewport);
  EXPECT_EQ(t.final_layout(a).location, (Point<float>{13, 8}));
  // Auto sizes fill what the insets leave: 414 - 10 - 20 = 384 and 314 - 5 - 15 = 294.
  EXPECT_EQ(t.final_layout(a).size, (Size<float>{384, 294}));
  // Right and bottom insets of zero put the far edges on the padding box: 3 + 414 - 50 and 3 + 314
  // - 40.
  EXPECT_EQ(t.final_layout(b).location, (Point<float>{367, 277}));
  EXPECT_EQ(t.final_layout(c).location, (Point<float>{160, 110}));
  EXPECT_EQ(t.final_layout(d).location, (Point<float>{10, 10}));
  EXPECT_EQ(t.final_layout(e).location, (Point<float>{10, 40}));
  EXPECT_EQ(t.final_layout(flow).location.y, 10);
}

TEST(BlockLayout, ScrollContainerReportsOverflowingContent) {
  TestTree t;
  const NodeId tall = t.add(sized(500, 900));
  Style scroller = sized(200, 100);
  scroller.overflow = {Overflow::Scroll, Overflow::Scroll};
  scroller.padding = lp_all(10);
  const NodeId root = t.add(scroller, {tall});
  t.layout(root, viewport);
  EXPECT_EQ(t.final_layout(root).size, (Size<float>{220, 120}));
  // The content size counts the padding on both sides of the overflowing child: 500 + 20 by 900 +
  // 20.
  EXPECT_EQ(t.final_layout(root).content_size, (Size<float>{520, 920}));
}

TEST(BlockLayout, TablesShrinkToFitAndHiddenChildrenTakeNoSpace) {
  TestTree t;
  Style table = grid();
  table.item_is_table = true;
  table.grid_template_columns = {single(track_auto()), single(track_auto())};
  const NodeId c1 = t.add_leaf(Style{}, fixed_measure(40, 10));
  const NodeId c2 = t.add_leaf(Style{}, fixed_measure(60, 10));
  const NodeId tbl = t.add(table, {c1, c2});
  Style none;
  none.display = Display::None;
  const NodeId hidden_child = t.add(sized(10, 10));
  const NodeId hidden = t.add(none, {hidden_child});
  const NodeId after = t.add(sized(10, 10));
  const NodeId root = t.add(Style{}, {tbl, hidden, after});
  t.layout(root, viewport);
  // An ordinary block would stretch to 800; the table takes only its columns, 40 + 60.
  EXPECT_EQ(t.final_layout(tbl).size, (Size<float>{100, 10}));
  EXPECT_EQ(t.final_layout(hidden).size, (Size<float>{0, 0}));
  // Hiding reaches the whole subtree: the child's own 10 by 10 size does not count.
  EXPECT_EQ(t.final_layout(hidden_child).size, (Size<float>{0, 0}));
  EXPECT_EQ(t.final_layout(after).location.y, 10);
}

TEST(BlockLayout, ShrinkToFitUnderIntrinsicSizing) {
  TestTree t;
  const NodeId text = t.add_leaf(Style{}, text_measure(10, 20, 10));
  Style box;
  box.position = Position::Absolute;
  box.padding = lp_all(5);
  const NodeId abs = t.add(box, {text});
  const NodeId root = t.add(sized(150, 100), {abs});
  t.layout(root, viewport);
  // 10 words of 20 px do not fit in 150 - 10: the box takes the available width, text wraps.
  EXPECT_EQ(t.final_layout(abs).size, (Size<float>{150, 30}));
  // Seven words of 20 px fill the 140 px line and the other three wrap, which makes two lines of
  // 10 px.
  EXPECT_EQ(t.final_layout(text).size, (Size<float>{140, 20}));
}

}  // namespace
