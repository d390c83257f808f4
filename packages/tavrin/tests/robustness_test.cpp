// Layout must finish with finite boxes whatever the styles: random trees of block, flex and grid
// containers with extreme, negative and conflicting values.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "style_helpers.h"
#include "test_tree.h"

using namespace tavrin;
using namespace tavrin::testing;

namespace {

// Draws style values from one seeded generator, so in the same build a seed gives the same tree
// again. The draws form a single sequence: adding, removing or reordering one changes everything
// drawn after it, and with it the trees that the existing seeds stand for.
class StyleDice {
 public:
  explicit StyleDice(unsigned seed) : rng_(seed) {}

  // Returns 0 to n - 1. n must be at least 1, or the distribution's range is invalid.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // The argument of pick has to match the length of the array. 3e38 is close to the largest float,
  // so merely doubling it overflows to infinity.
  float number() {
    const float values[] = {0, 1, -5, 37.5f, 1e6f, -1e6f, 3e38f, 0.3333f, 250, -0.01f};
    return values[pick(10)];
  }
  // One draw in four is auto, one in four a percentage and half are lengths. The division turns
  // 250 into a fraction of 2.5, so percentages can exceed the whole or be negative.
  LengthPercentageAuto lpa() {
    switch (pick(4)) {
      case 0:
        return auto_();
      case 1:
        return pct(number() / 100.0f);
      default:
        return px(number());
    }
  }
  LengthPercentage lp() {
    return pick(3) == 0 ? LengthPercentage::percent(number() / 100) : LengthPercentage::length(number());
  }
  // The fixed and fraction values are filled in whatever the kinds are. The casts are unchecked,
  // so the bounds given to pick must stay within the enumerators.
  TrackSizingFunction track() {
    using MinK = MinTrackSizingFunction::Kind;
    using MaxK = MaxTrackSizingFunction::Kind;
    TrackSizingFunction t;
    t.min.kind = static_cast<MinK>(pick(4));
    t.min.fixed = lp();
    t.max.kind = static_cast<MaxK>(pick(6));
    t.max.fixed = lp();
    t.max.fraction = number();
    return t;
  }
  GridPlacement placement() {
    switch (pick(6)) {
      case 0:
        // Gives -32767 to 32767, nearly the full range of a 16-bit line number, including 0.
        return GridPlacement::line_at(static_cast<std::int16_t>(pick(65535) - 32767));
      case 1:
        return GridPlacement::span_of(static_cast<std::uint16_t>(pick(65535)));
      case 2:
        // Gives -4 to 4. The names a and b used here also occur among the line names of the row
        // repetition in style(), so a named placement can find a match.
        return GridPlacement::named_line("a", static_cast<std::int16_t>(pick(9) - 4));
      case 3:
        return GridPlacement::named_span("b", static_cast<std::uint16_t>(pick(5)));
      // Two draws in six land here, on lines -3 to 3, so that ordinary placements occur beside the
      // extreme ones.
      default:
        return GridPlacement::line_at(static_cast<std::int16_t>(pick(7) - 3));
    }
  }

  Style style() {
    Style s;
    s.display = static_cast<Display>(pick(4));
    s.position = pick(5) == 0 ? Position::Absolute : Position::Relative;
    s.box_sizing = static_cast<BoxSizing>(pick(2));
    s.overflow = {static_cast<Overflow>(pick(4)), static_cast<Overflow>(pick(4))};
    s.size = {lpa(), lpa()};
    s.min_size = {lpa(), lpa()};
    s.max_size = {lpa(), lpa()};
    // The ratio can be zero, negative or huge, as number() does not filter for this use.
    if (pick(4) == 0) s.aspect_ratio = number();
    s.margin = {lpa(), lpa(), lpa(), lpa()};
    s.padding = {lp(), lp(), lp(), lp()};
    s.inset = {lpa(), lpa(), lpa(), lpa()};
    s.gap = {lp(), lp()};
    s.flex_direction = static_cast<FlexDirection>(pick(4));
    s.flex_wrap = static_cast<FlexWrap>(pick(3));
    s.flex_grow = number();
    s.flex_shrink = number();
    s.flex_basis = lpa();
    // The alignment fields are left unset about half the time, so the unset state is exercised
    // too.
    if (pick(2)) s.align_items = static_cast<AlignItems>(pick(7));
    if (pick(2)) s.justify_content = static_cast<AlignContent>(pick(9));
    if (pick(2)) s.align_content = static_cast<AlignContent>(pick(9));
    s.grid_auto_flow = static_cast<GridAutoFlow>(pick(4));
    // pick is called once, before the loop, and gives 0 to 3 columns.
    for (int i = pick(4); i > 0; --i) s.grid_template_columns.push_back(single(track()));
    if (pick(3) == 0) {
      GridTemplateRepetition r;
      r.count = {static_cast<RepetitionCount::Kind>(pick(3)), static_cast<std::uint16_t>(pick(65535))};
      r.tracks = {track(), track()};
      // Two tracks have three lines around them, hence three sets of names, with a on both outer
      // lines.
      r.line_names = {{"a"}, {"b"}, {"a"}};
      s.grid_template_rows.push_back(GridTemplateComponent::repetition(r));
    }
    if (pick(2)) s.grid_auto_rows = {track()};
    if (pick(3) == 0) s.grid_template_areas = {{"a", 1, 3, 2, 4}};
    s.grid_row = {placement(), placement()};
    s.grid_column = {placement(), placement()};
    return s;
  }

 private:
  std::mt19937 rng_;
};

// std::isfinite rejects NaN as well as both infinities, so one test per value is enough.
bool finite(const Layout& l) {
  const float v[] = {l.location.x,  l.location.y,         l.size.width,
                     l.size.height, l.content_size.width, l.content_size.height};
  for (float f : v) {
    if (!std::isfinite(f)) return false;
  }
  return true;
}

// Each of the 500 seeds builds ten nodes: six at the bottom, three parents that take them in
// pairs, and a root. Parents are added after their children because add() needs the child ids.
TEST(Robustness, RandomStylesLayOutToFiniteBoxes) {
  for (unsigned seed = 1; seed <= 500; ++seed) {
    StyleDice dice(seed);
    TestTree t;
    std::vector<NodeId> level;
    for (int i = 0; i < 6; ++i) {
      // Half of the bottom nodes are text of 0 to 5 words, the others containers without children.
      level.push_back(dice.pick(2) ? t.add_leaf(dice.style(), text_measure(dice.pick(6), 10, 12))
                                   : t.add(dice.style()));
    }
    std::vector<NodeId> parents;
    for (int i = 0; i < 3; ++i) parents.push_back(t.add(dice.style(), {level[2 * i], level[2 * i + 1]}));
    const NodeId root = t.add(dice.style(), parents);
    t.layout(root, {AvailableSpace::definite(800), AvailableSpace::definite(600)});
    // Ids are indices in order of creation, so counting up to node_count() reaches every node, the
    // root included. The values checked are the rounded ones.
    for (std::size_t n = 0; n < t.node_count(); ++n) {
      const Layout& l = t.final_layout(NodeId{n});
      ASSERT_TRUE(finite(l)) << "seed " << seed << " node " << n << ": " << l.location.x << "," << l.location.y << " "
                             << l.size.width << "x" << l.size.height << " content " << l.content_size.width << "x"
                             << l.content_size.height;
    }
  }
}

}  // namespace
