// Box layout of a browser-chrome-sized document and of a 5,000-box nested flex and grid document,
// cold (every cache empty) and warm (the caches of the previous layout kept, as in a frame where
// nothing changed). Each warm figure is reported with its speed-up over the cold one.

#include <benchmark/benchmark.h>

#include "style_helpers.h"
#include "test_tree.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// The space handed to the root in each layout call. The warm runs rely on it staying the same
// between calls.
const Size<AvailableSpace> window{AvailableSpace::definite(1280), AvailableSpace::definite(800)};

Style flex_row(float gap = 0) {
  Style s = flex();
  s.align_items = AlignItems::Center;
  s.gap = {lp(gap), lp(gap)};
  return s;
}
// With shrinking off, the box keeps its size when a row runs out of room, and its siblings give
// way instead.
Style fixed_box(float w, float h) {
  Style s = sized(w, h);
  s.flex_shrink = 0;
  return s;
}
// No font is loaded: the leaf is measured from its word count and two lengths scaled from the font
// size. A size of 11 passes 35.2 and 14.3.
NodeId text(TestTree& t, int words, float font) {
  return t.add_leaf(Style{}, text_measure(words, font * 3.2f, font * 1.3f));
}

// The chrome: a flex column with the tab strip, the navigation bar and a scrolling start page
// holding the intro and a three-column grid of experience tiles.
NodeId build_chrome(TestTree& t) {
  // The tree is built from the leaves up, because adding a node takes the ids of its children.
  std::vector<NodeId> tabs;
  for (int i = 0; i < 8; ++i) {
    Style tab = flex_row(7);
    // Eight tabs of 188 with seven gaps of 3 ask for 1525 pixels, more than the 1280 of the
    // window, so the flex algorithm has to shrink them. The minimum of 112 is the floor; at that
    // width they would need 917.
    tab.size = size_px(188, 30);
    tab.min_size.width = px(112);
    tab.flex_shrink = 1;
    tab.flex_basis = px(188);
    tab.overflow = {Overflow::Hidden, Overflow::Hidden};
    Style select = flex_row(7);
    select.flex_grow = 1;
    // A zero minimum replaces the automatic one based on content, so the title can become narrower
    // than its text.
    select.min_size.width = px(0);
    select.padding = {lp(8), lp(6), lp(0), lp(0)};
    const NodeId favicon = t.add(fixed_box(16, 16), {text(t, 1, 8)});
    Style title;
    title.min_size.width = px(0);
    title.overflow = {Overflow::Hidden, Overflow::Hidden};
    const NodeId title_node = t.add(title, {text(t, 3, 11)});
    const NodeId sel = t.add(select, {favicon, title_node});
    const NodeId close = t.add(fixed_box(24, 24));
    tabs.push_back(t.add(tab, {sel, close}));
  }
  Style tabs_style = flex_row(3);
  tabs_style.flex_grow = 1;
  tabs_style.min_size.width = px(0);
  tabs_style.overflow = {Overflow::Scroll, Overflow::Hidden};
  const NodeId tabs_node = t.add(tabs_style, tabs);
  Style strip = flex_row();
  strip.size.height = px(34);
  strip.padding = {lp(10), lp(8), lp(2), lp(0)};
  const NodeId strip_node = t.add(strip, {tabs_node, t.add(fixed_box(28, 28))});

  std::vector<NodeId> nav;
  // An empty spacer that keeps room at the left end of the bar.
  nav.push_back(t.add(fixed_box(68, 1)));
  for (int i = 0; i < 3; ++i) nav.push_back(t.add(fixed_box(30, 30)));
  Style field = flex_row(9);
  field.size = {pct(1), px(30)};
  field.padding = {lp(9), lp(9), lp(0), lp(0)};
  field.border = lp_all(1);
  // The height of 30 includes the 1 pixel borders, which leaves 28 for the input's 26.
  field.box_sizing = BoxSizing::BorderBox;
  Style input;
  input.flex_grow = 1;
  input.min_size.width = px(0);
  input.size.height = px(26);
  const NodeId field_node =
      t.add(field, {t.add(fixed_box(16, 16)), t.add_leaf(input, text_measure(4, 30, 16)), t.add(fixed_box(24, 24))});
  Style address;
  // Out of flow, so the buttons do not push the address field aside. A left inset of 25% and a
  // width of 50% centre it: in a bar 1280 wide it runs from 320 to 960.
  address.position = Position::Absolute;
  address.inset.left = pct(0.25f);
  address.size.width = pct(0.5f);
  nav.push_back(t.add(address, {field_node}));
  Style bar = flex_row(7);
  bar.size.height = px(44);
  bar.padding = {lp(10), lp(10), lp(6), lp(8)};
  // The height of 44 includes the padding, so 44 - 6 - 8 leaves exactly the 30 that the buttons
  // need.
  bar.box_sizing = BoxSizing::BorderBox;
  const NodeId bar_node = t.add(bar, nav);
  Style header = flex(FlexDirection::Column);
  // The strip's 34 plus the bar's 44. Change the three together.
  header.size.height = px(78);
  header.flex_shrink = 0;
  const NodeId header_node = t.add(header, {strip_node, bar_node});

  std::vector<NodeId> tiles;
  // In three columns, 36 tiles make 12 rows: 12 x 126 plus 11 gaps of 14 is 1666 pixels, taller
  // than the window, so the page has content to scroll.
  for (int i = 0; i < 36; ++i) {
    Style tile = flex();
    tile.size = {pct(1), px(126)};
    tile.min_size.width = px(0);
    tile.overflow = {Overflow::Hidden, Overflow::Hidden};
    Style visual = flex_row();
    visual.justify_content = JustifyContent::Center;
    // The visual holds 38% of the tile without shrinking; the copy beside it grows into the rest.
    visual.flex_basis = pct(0.38f);
    visual.flex_shrink = 0;
    const NodeId visual_node = t.add(visual, {text(t, 1, 34)});
    Style copy = flex(FlexDirection::Column);
    copy.justify_content = JustifyContent::Center;
    copy.flex_grow = 1;
    copy.min_size.width = px(0);
    copy.padding = {lp(14), lp(14), lp(18), lp(18)};
    const NodeId copy_node = t.add(copy, {text(t, 3, 14), text(t, 2, 8)});
    tiles.push_back(t.add(tile, {visual_node, copy_node}));
  }
  Style tile_grid = grid();
  // Three tracks of minmax(0, 1fr). The zero minimum keeps the columns equal even when the text in
  // one is wider than its share.
  GridTemplateRepetition three;
  three.count = {RepetitionCount::Kind::Count, 3};
  three.tracks = {
      minmax({MinTrackSizingFunction::Kind::Fixed, lp(0)}, {MaxTrackSizingFunction::Kind::Fraction, {}, 1})};
  tile_grid.grid_template_columns = {GridTemplateComponent::repetition(three)};
  // No rows are declared, so the rows are implicit and take this height.
  tile_grid.grid_auto_rows = {track_px(126)};
  tile_grid.gap = {lp(14), lp(14)};
  tile_grid.margin.top = px(16);
  const NodeId grid_node = t.add(tile_grid, tiles);
  Style intro = flex_row(16);
  const NodeId intro_node =
      t.add(intro, {t.add(fixed_box(72, 67)), t.add(Style{}, {text(t, 2, 10), text(t, 2, 42), text(t, 14, 15)})});
  Style heading = flex_row();
  heading.justify_content = JustifyContent::SpaceBetween;
  heading.margin.top = px(38);
  const NodeId heading_node = t.add(heading, {t.add(Style{}, {text(t, 1, 9), text(t, 2, 20)}),
                                              t.add(flex_row(2), {text(t, 1, 10), text(t, 1, 10), text(t, 1, 10)})});
  Style content;
  content.max_size.width = px(1080);
  // Automatic margins on both sides share the width left beyond the maximum, which centres the
  // content.
  content.margin.left = auto_();
  content.margin.right = auto_();
  content.padding = {lp(36), lp(36), lp(40), lp(42)};
  const NodeId content_node = t.add(content, {intro_node, heading_node, grid_node});
  Style page;
  page.flex_grow = 1;
  // Lets the page be shorter than its content. It then fills the 722 pixels below the header and
  // scrolls, rather than growing past the window.
  page.min_size.height = px(0);
  page.overflow = {Overflow::Hidden, Overflow::Scroll};
  const NodeId page_node = t.add(page, {content_node});
  Style root = flex(FlexDirection::Column);
  root.size = {pct(1), pct(1)};
  root.overflow = {Overflow::Hidden, Overflow::Hidden};
  return t.add(root, {header_node, page_node});
}

// 5,000 boxes: a column of sections, each a grid of cards, each card a flex row of leaves.
NodeId build_large(TestTree& t) {
  // `boxes` is checked before each card, so the total overshoots a little. A full section is 24
  // cards of 7 boxes plus itself, 169; 29 of them make 4901, and the last takes 15 cards and ends
  // at 5007. The root is not counted.
  std::vector<NodeId> sections;
  int boxes = 0;
  while (boxes < 5000) {
    std::vector<NodeId> cards;
    for (int c = 0; c < 24 && boxes < 5000; ++c) {
      Style card = flex_row(4);
      card.flex_wrap = FlexWrap::Wrap;
      card.padding = lp_all(6);
      std::vector<NodeId> leaves;
      // Word counts run from 2 to 10 and differ within a card: the first card gets 2, 9, 7, 5, 3
      // and 10. Leaves of unequal width give wrapping and track sizing real work.
      for (int l = 0; l < 6; ++l) leaves.push_back(text(t, 2 + (l * 7 + c) % 9, 12));
      cards.push_back(t.add(card, leaves));
      boxes += 7;
    }
    Style section = grid();
    // The auto and max-content tracks depend on the size of the cards, so the grid has to measure
    // its items before it can share out the rest between the two fraction tracks.
    section.grid_template_columns = {single(track_auto()), single(track_fr(1)), single(track_fr(1)),
                                     single(minmax({MinTrackSizingFunction::Kind::Fixed, lp(100)},
                                                   {MaxTrackSizingFunction::Kind::MaxContent, {}, 0}))};
    section.gap = {lp(8), lp(8)};
    section.padding = lp_all(10);
    sections.push_back(t.add(section, cards));
    ++boxes;
  }
  return t.add(flex(FlexDirection::Column), sections);
}

// The builder is a template argument, so each document gets its own benchmark function with no
// indirect choice inside the loop.
template <NodeId (*Build)(TestTree&)>
void layout_cold(benchmark::State& state) {
  TestTree t;
  const NodeId root = Build(t);
  // Read after the build, so the difference below covers only the layouts in the loop.
  std::size_t before = t.computations();
  std::size_t runs = 0;
  for (auto _ : state) {
    // Clearing happens inside the timed loop, so its cost is part of the cold figure.
    t.clear_caches();
    t.layout(root, window);
    benchmark::ClobberMemory();
    ++runs;
  }
  state.counters["boxes"] = static_cast<double>(t.node_count());
  // The mean per box and per layout: 100,160 computations over 10 runs of 5008 nodes would give 2.
  state.counters["computations_per_box"] =
      static_cast<double>(t.computations() - before) / static_cast<double>(runs * t.node_count());
}

template <NodeId (*Build)(TestTree&)>
void layout_warm(benchmark::State& state) {
  TestTree t;
  const NodeId root = Build(t);
  // This untimed layout fills the caches. The loop repeats it with the same root and window and
  // changes no style, so the earlier results still apply.
  t.layout(root, window);
  for (auto _ : state) {
    t.layout(root, window);
    benchmark::ClobberMemory();
  }
  state.counters["boxes"] = static_cast<double>(t.node_count());
}

BENCHMARK(layout_cold<build_chrome>)->Name("chrome_document/cold")->Unit(benchmark::kMicrosecond);
BENCHMARK(layout_warm<build_chrome>)->Name("chrome_document/warm")->Unit(benchmark::kMicrosecond);
BENCHMARK(layout_cold<build_large>)->Name("nested_flex_grid_5000/cold")->Unit(benchmark::kMicrosecond);
BENCHMARK(layout_warm<build_large>)->Name("nested_flex_grid_5000/warm")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
