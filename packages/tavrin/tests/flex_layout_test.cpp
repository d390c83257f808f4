/*
 * Checks flex container layout by building small node trees, running layout on the root and
 * comparing the final positions and sizes with fixed numbers. Leaves get a measure function that
 * stands for their content, while other nodes are sized by their style or children. Styles are set
 * before layout runs, and a tree that is laid out twice has its caches cleared in between. The
 * tests go from sizing along the main axis to justification, wrapping, cross-axis alignment,
 * intrinsic size and absolute children.
 */
#include <gtest/gtest.h>

#include "style_helpers.h"
#include "test_tree.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Sets only the flex factors and the basis. The size and minimum size keep their defaults, so the
// automatic minimum size still applies unless a test overrides it.
Style item(float basis, float grow, float shrink) {
  Style s;
  s.flex_basis = px(basis);
  s.flex_grow = grow;
  s.flex_shrink = shrink;
  return s;
}

std::vector<float> xs(const TestTree& t, const std::vector<NodeId>& nodes) {
  std::vector<float> out;
  for (NodeId n : nodes) out.push_back(t.final_layout(n).location.x);
  return out;
}
std::vector<float> widths(const TestTree& t, const std::vector<NodeId>& nodes) {
  std::vector<float> out;
  for (NodeId n : nodes) out.push_back(t.final_layout(n).size.width);
  return out;
}

TEST(FlexLayout, GrowsAndShrinksByFactorsWithFreezing) {
  struct Case {
    const char* name;
    float container;
    std::vector<Style> items;
    std::vector<float> expected;
  };
  // An equal split of the 300 free would make both items 250. This one stops at 120 and is frozen,
  // and the other takes 500 - 120 = 380.
  Style capped = item(100, 1, 1);
  capped.max_size.width = px(120);
  // An equal shrink would bring both items to 150. This one is held at 190 and frozen, so the
  // other must go down to 300 - 190 = 110.
  Style floor = item(200, 1, 1);
  floor.min_size.width = px(190);
  // Growing 1:3 splits 400 free into 100 and 300. Shrinking weighs the factor by the basis, so an
  // overflow of 100 is shared 100:300, taking 25 and 75. Factors that add up to 0.5 hand out only
  // half of the 200 free, 50 to each item.
  const Case cases[] = {
      {"grow 1:3", 600, {item(100, 1, 1), item(100, 3, 1)}, {200, 400}},
      {"shrink weighted by basis", 300, {item(100, 1, 1), item(300, 1, 1)}, {75, 225}},
      {"max violation freezes and redistributes", 500, {capped, item(100, 1, 1)}, {120, 380}},
      {"min violation freezes", 300, {floor, item(200, 1, 1)}, {190, 110}},
      {"grow factors below 1 leave space", 400, {item(100, 0.25f, 1), item(100, 0.25f, 1)}, {150, 150}},
  };
  for (const Case& c : cases) {
    TestTree t;
    std::vector<NodeId> kids;
    // The content is 0 wide, so the automatic minimum size cannot stop an item from shrinking and
    // only the explicit limits count.
    for (const Style& s : c.items) kids.push_back(t.add_leaf(s, fixed_measure(0, 10)));
    const NodeId root = t.add(sized(c.container, 50), kids);
    t.style_mut(root).display = Display::Flex;
    t.layout(root, viewport, false);
    EXPECT_EQ(widths(t, kids), c.expected) << c.name;
  }
}

TEST(FlexLayout, AutomaticMinimumSizeKeepsContentWidth) {
  TestTree t;
  const NodeId text = t.add_leaf(item(0, 1, 1), text_measure(5, 30, 10));  // min-content 30
  Style scroller = item(0, 1, 1);
  // Hidden overflow turns the automatic minimum size into 0. This is the only difference from the
  // text item, which has the same content and factors.
  scroller.overflow = {Overflow::Hidden, Overflow::Hidden};
  const NodeId clipped = t.add_leaf(scroller, text_measure(5, 30, 10));
  Style no_minimum = item(400, 0, 1);
  // Without an explicit 0 the automatic minimum would be the content width of 400 and the item
  // could not shrink.
  no_minimum.min_size.width = px(0);
  const NodeId wide = t.add_leaf(no_minimum, fixed_measure(400, 10));
  Style container = flex();
  container.size.width = px(300);
  const NodeId root = t.add(container, {text, clipped, wide});
  t.layout(root, viewport, false);
  // The text is held at 30 and the clipped item at 0, so the line exceeds 300 by 30 + 400 - 300 =
  // 130. Shrinking is weighted by the basis, and only the wide item has one above 0, so it gives
  // up all 130.
  EXPECT_EQ(t.final_layout(text).size.width, 30);
  EXPECT_EQ(t.final_layout(clipped).size.width, 0);
  EXPECT_EQ(t.final_layout(wide).size.width, 270);
}

TEST(FlexLayout, JustifyContentAndReverseDirections) {
  using J = JustifyContent;
  struct Case {
    std::optional<J> justify;
    FlexDirection direction;
    std::vector<float> expected;
  };
  // Two items of 100 in 400 leave 200 free. SpaceAround gives each item 100, half on either side,
  // so they start at 50 and 250. SpaceEvenly makes three gaps of 66.67. In a reversed row
  // FlexStart packs from the right edge, while Start still packs to the left, which puts b at 0
  // and a at 100.
  const Case cases[] = {
      {std::nullopt, FlexDirection::Row, {0, 100}},          {J::FlexEnd, FlexDirection::Row, {200, 300}},
      {J::Center, FlexDirection::Row, {100, 200}},           {J::SpaceBetween, FlexDirection::Row, {0, 300}},
      {J::SpaceAround, FlexDirection::Row, {50, 250}},       {J::SpaceEvenly, FlexDirection::Row, {66.6667f, 233.333f}},
      {std::nullopt, FlexDirection::RowReverse, {300, 200}}, {J::FlexStart, FlexDirection::RowReverse, {300, 200}},
      {J::Start, FlexDirection::RowReverse, {100, 0}},
  };
  for (const Case& c : cases) {
    TestTree t;
    const NodeId a = t.add(sized(100, 10));
    const NodeId b = t.add(sized(100, 10));
    Style container = flex(c.direction);
    container.size.width = px(400);
    container.justify_content = c.justify;
    const NodeId root = t.add(container, {a, b});
    t.layout(root, viewport, false);
    const std::vector<float> got = xs(t, {a, b});
    // A tolerance is needed because the thirds of SpaceEvenly have no exact float value.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 0.01f);
  }
}

TEST(FlexLayout, WrapsIntoLinesWithGapsAndAlignContent) {
  TestTree t;
  std::vector<NodeId> kids;
  // Heights alternate between 20 and 30, so both lines mix the two and take their height from the
  // taller item.
  for (int i = 0; i < 5; ++i) kids.push_back(t.add(sized(100, 20 + 10.0f * static_cast<float>(i % 2))));
  Style container = flex();
  container.flex_wrap = FlexWrap::Wrap;
  container.size = size_px(330, 200);
  // The first value separates items within a line, the second separates the lines: the second line
  // starts at 30 + 5 = 35.
  container.gap = {lp(10), lp(5)};
  container.align_content = AlignContent::FlexStart;
  container.align_items = AlignItems::FlexStart;
  const NodeId root = t.add(container, kids);
  t.layout(root, viewport, false);
  // Lines: [0,1,2] (100+10+100+10+100 = 320 <= 330) and [3,4]; the first line is 30 high.
  EXPECT_EQ(xs(t, kids), (std::vector<float>{0, 110, 220, 0, 110}));
  EXPECT_EQ(t.final_layout(kids[3]).location.y, 35);
  EXPECT_EQ(t.final_layout(kids[0]).size.height, 20);

  // Stretched lines share the free cross space (200 - 30 - 5 - 30 = 135 over two lines).
  t.style_mut(root).align_content = std::nullopt;
  t.style_mut(root).align_items = std::nullopt;
  // Only an auto cross size can stretch, so the fixed heights have to go as well. Two equal lines
  // then fill (200 - 5) / 2 = 97.5 each, and the second starts at 97.5 + 5 = 102.5.
  for (NodeId k : kids) t.style_mut(k).size.height = auto_();
  // The styles changed after the first layout, so results kept from it are dropped before the
  // second.
  t.clear_caches();
  t.layout(root, viewport, false);
  EXPECT_NEAR(t.final_layout(kids[0]).size.height, 97.5f, 0.01f);
  EXPECT_NEAR(t.final_layout(kids[3]).location.y, 102.5f, 0.01f);
}

TEST(FlexLayout, CrossAxisAlignmentAutoMarginsAndBaselines) {
  TestTree t;
  Style start = sized(10, 10);
  start.align_self = AlignSelf::FlexStart;
  Style end = sized(10, 10);
  end.align_self = AlignSelf::FlexEnd;
  Style centre = sized(10, 10);
  centre.align_self = AlignSelf::Center;
  Style stretch;
  stretch.size.width = px(10);
  Style auto_margins = sized(10, 10);
  // The edges are left, right, top, bottom. The five items use 50 of 200, so the left margin takes
  // 150 and moves the item from 40 to 190. The top margin takes the 100 - 10 = 90 left on the
  // cross axis.
  auto_margins.margin = {auto_(), px(0), auto_(), px(0)};
  const NodeId a = t.add(start);
  const NodeId b = t.add(end);
  const NodeId c = t.add(centre);
  const NodeId d = t.add(stretch);
  const NodeId e = t.add(auto_margins);
  Style container = flex();
  container.size = size_px(200, 100);
  const NodeId root = t.add(container, {a, b, c, d, e});
  t.layout(root, viewport, false);
  EXPECT_EQ(t.final_layout(a).location.y, 0);
  EXPECT_EQ(t.final_layout(b).location.y, 90);
  EXPECT_EQ(t.final_layout(c).location.y, 45);
  EXPECT_EQ(t.final_layout(d).size.height, 100);
  // The auto left margin takes all free main space; auto top margin centres with the bottom 0.
  EXPECT_EQ(t.final_layout(e).location, (Point<float>{190, 90}));
}

TEST(FlexLayout, ColumnDirectionAndIntrinsicSize) {
  TestTree t;
  const NodeId a = t.add_leaf(Style{}, text_measure(4, 25, 10));
  const NodeId b = t.add(sized(50, 30));
  Style column = flex(FlexDirection::Column);
  // An absolutely positioned box with auto size shrinks to fit its content instead of filling the
  // 300 wide parent. The width is then the longest unwrapped text, 4 words of 25, and the height
  // is 10 + 30.
  column.position = Position::Absolute;
  column.align_items = AlignItems::FlexStart;
  const NodeId col = t.add(column, {a, b});
  const NodeId root = t.add(sized(300, 300), {col});
  t.layout(root, viewport, false);
  EXPECT_EQ(t.final_layout(col).size, (Size<float>{100, 40}));
  EXPECT_EQ(t.final_layout(a).size, (Size<float>{100, 10}));
  EXPECT_EQ(t.final_layout(b).location.y, 10);
}

// With no insets the child's position comes from the container's alignment: (100 - 20) / 2 = 40
// across and 100 - 20 = 80 down.
TEST(FlexLayout, AbsoluteChildIsPlacedAsTheSoleItem) {
  TestTree t;
  Style abs = sized(20, 20);
  abs.position = Position::Absolute;
  const NodeId child = t.add(abs);
  Style container = flex();
  container.size = size_px(100, 100);
  container.justify_content = JustifyContent::Center;
  container.align_items = AlignItems::FlexEnd;
  const NodeId root = t.add(container, {child});
  t.layout(root, viewport, false);
  EXPECT_EQ(t.final_layout(child).location, (Point<float>{40, 80}));
}

}  // namespace
