/*
 * Checks the conversion from CSS text to layout record. The convert helper parses declarations,
 * computes a style and converts it, and the tests compare fields of the result, one group for
 * boxes, one for borders, alignment and calc(), one for grids. Track sizes that CSS text cannot
 * express are built by hand and given to track_size directly.
 */
#include "cressa_tavrin/convert.h"

#include <gtest/gtest.h>

#include "cressa/cascade.h"
#include "cressa/declaration.h"

using cressa_tavrin::convert::resolve_calc_value;
using cressa_tavrin::convert::to_tavrin_style;
using tavrin::LengthPercentage;
using tavrin::LengthPercentageAuto;

namespace {

tavrin::Style convert(std::string_view css) {
  static std::vector<cressa::StylePtr> keep;  // calc references point into the computed styles
  // Growing the vector may move the pointers but not the styles they point to, so calc references
  // from earlier calls stay valid. Nothing is removed until the program ends.
  keep.push_back(cressa::style_from_declarations(cressa::DeclarationBlock::parse(css), nullptr));
  return to_tavrin_style(*keep.back());
}

TEST(ToTavrinStyle, DisplayPositionOverflowAndSizes) {
  struct Case {
    const char* css;
    tavrin::Display display;
    bool table;
  };
  // Table and inline-grid share the Grid display and differ only in the flag. Contents must come
  // out as Flex and not None, which depends on the order of the tests in display().
  const Case displays[] = {
      {"display: block", tavrin::Display::Block, false},      {"display: flow-root", tavrin::Display::Block, false},
      {"display: inline-flex", tavrin::Display::Flex, false}, {"display: table", tavrin::Display::Grid, true},
      {"display: table-row", tavrin::Display::Flex, false},   {"display: contents", tavrin::Display::Flex, false},
      {"display: table-cell", tavrin::Display::Block, false}, {"display: none", tavrin::Display::None, false},
      {"display: inline-grid", tavrin::Display::Grid, false},
  };
  for (const Case& c : displays) {
    const tavrin::Style s = convert(c.css);
    // The CSS text is streamed into the message because all rows share these two checks and the
    // line number alone would not tell which one failed.
    EXPECT_EQ(s.display, c.display) << c.css;
    EXPECT_EQ(s.item_is_table, c.table) << c.css;
  }
  // The shorthand sets both axes, and auto has no layout value of its own, hence Scroll twice.
  EXPECT_EQ(convert("overflow: auto").overflow,
            (tavrin::Point<tavrin::Overflow>{tavrin::Overflow::Scroll, tavrin::Overflow::Scroll}));
  EXPECT_EQ(convert("position: fixed").position, tavrin::Position::Absolute);
  EXPECT_EQ(convert("position: sticky").position, tavrin::Position::Relative);
  // No position is given, so the box is static and both insets stay at the record's default, auto.
  EXPECT_TRUE(convert("left: 25%; top: 4px").inset.left.is_auto()) << "a static box ignores its insets";
  EXPECT_TRUE(convert("left: 25%; top: 4px").inset.top.is_auto());
  // Percentages are stored as fractions, 25% as 0.25. The same declaration takes effect once the
  // box is positioned.
  EXPECT_EQ(convert("position: relative; left: 25%").inset.left, LengthPercentageAuto::percent(0.25f));
  // Sizing keywords are no lengths and fall back to auto, as does none for a maximum.
  EXPECT_TRUE(convert("width: fit-content").size.width.is_auto());
  EXPECT_TRUE(convert("width: min-content").size.width.is_auto());
  EXPECT_TRUE(convert("max-width: none").max_size.width.is_auto());
  EXPECT_EQ(convert("width: 50%").size.width, LengthPercentageAuto::percent(0.5f));
  EXPECT_EQ(convert("margin-left: auto; margin-top: 3px").margin.left, LengthPercentageAuto::auto_());
  // The expected value uses the same float division as the converter, so exact comparison works.
  // Dereferencing requires the optional to be set.
  EXPECT_EQ(*convert("aspect-ratio: 16 / 9").aspect_ratio, 16.0f / 9.0f);
  EXPECT_EQ(*convert("aspect-ratio: auto 2").aspect_ratio, 2.0f);
  EXPECT_FALSE(convert("aspect-ratio: auto").aspect_ratio);
  EXPECT_EQ(convert("flex-basis: content").flex_basis, LengthPercentageAuto::auto_());
  // The pair is width then height, so the column gap of 4 comes first although row-gap is declared
  // first; normal becomes 0.
  EXPECT_EQ(convert("row-gap: normal; column-gap: 4px").gap,
            (tavrin::Size<LengthPercentage>{LengthPercentage::length(4), LengthPercentage::length(0)}));
}

TEST(ToTavrinStyle, BordersAlignmentAndCalc) {
  // A border whose style is none has a computed width of 0 whatever width is declared. The 2.5px
  // border checks that fractions survive the conversion from integer units: 150 / 60 = 2.5.
  const tavrin::Style borders = convert("border-left: 3px none; border-top: 2.5px solid");
  EXPECT_EQ(borders.border.left, LengthPercentage::length(0));
  EXPECT_EQ(borders.border.top, LengthPercentage::length(2.5f));
  // Covers the differing fallbacks: normal means stretch for align-items but stays empty for
  // align-content, while auto and last baseline give an empty optional for a single item.
  const tavrin::Style a = convert(
      "align-self: auto; align-items: normal; align-content: normal; justify-content: space-around; "
      "justify-self: last baseline; justify-items: self-end");
  EXPECT_FALSE(a.align_self);
  EXPECT_EQ(a.align_items, tavrin::AlignItems::Stretch);
  EXPECT_FALSE(a.align_content);
  EXPECT_EQ(a.justify_content, tavrin::AlignContent::SpaceAround);
  EXPECT_FALSE(a.justify_self);
  EXPECT_EQ(a.justify_items, tavrin::AlignItems::End);
  // The prefixed keyword reaches box layout; plain center concerns inline content and leaves Auto.
  EXPECT_EQ(convert("text-align: -moz-center").text_align, tavrin::TextAlign::LegacyCenter);
  EXPECT_EQ(convert("text-align: center").text_align, tavrin::TextAlign::Auto);
  const tavrin::Style c = convert("width: calc(50% + 10px); padding-left: max(5%, 10px)");
  // The kind is asserted first, since reading a calc reference makes sense only for a Calc value.
  ASSERT_EQ(c.size.width.kind(), LengthPercentageAuto::Kind::Calc);
  // 50% of 200 is 100, plus 10px makes 110.
  EXPECT_FLOAT_EQ(resolve_calc_value(c.size.width.calc_ref(), 200), 110);
  ASSERT_EQ(c.padding.left.kind(), LengthPercentage::Kind::Calc);
  // 5% of 100 is 5, so max() picks the 10px.
  EXPECT_FLOAT_EQ(resolve_calc_value(c.padding.left.calc_ref(), 100), 10);
}

TEST(ToTavrinStyle, GridTemplatesPlacementAndAreas) {
  using MinK = tavrin::MinTrackSizingFunction::Kind;
  using MaxK = tavrin::MaxTrackSizingFunction::Kind;
  // One style covers named lines, an automatic repetition, plain tracks, areas, implicit rows and
  // placement. Its checks continue further down, after those on the row template.
  const tavrin::Style g = convert(
      "grid-template-columns: [a] repeat(auto-fill, minmax(100px, 1fr)) [b] 30px 40%; "
      "grid-template-areas: 'x x' 'y z'; grid-auto-rows: 10px auto; grid-auto-flow: column dense; "
      "grid-row: span 2; grid-column: main 3");
  // The repeat() stays a single component, followed by 30px and 40%. Asserted because the next
  // lines index into the vector.
  ASSERT_EQ(g.grid_template_columns.size(), 3u);
  const tavrin::GridTemplateRepetition& r = g.grid_template_columns[0].repeat;
  EXPECT_EQ(r.count.kind, tavrin::RepetitionCount::Kind::AutoFill);
  ASSERT_EQ(r.tracks.size(), 1u);
  EXPECT_EQ(r.tracks[0].min.kind, MinK::Fixed);
  EXPECT_EQ(r.tracks[0].max.kind, MaxK::Fraction);
  EXPECT_EQ(r.tracks[0].max.fraction, 1.0f);
  // A plain length serves as both minimum and maximum of its track.
  EXPECT_EQ(g.grid_template_columns[1].single, tavrin::TrackSizingFunction::fixed(LengthPercentage::length(30)));
  EXPECT_EQ(g.grid_template_columns[2].single, tavrin::TrackSizingFunction::fixed(LengthPercentage::percent(0.4f)));
  const tavrin::Style t = convert("grid-template-rows: fit-content(40%) minmax(min-content, 2fr) 1fr");
  ASSERT_EQ(t.grid_template_rows.size(), 3u);
  // fit-content() sets just the maximum, so its minimum stays auto.
  EXPECT_EQ(t.grid_template_rows[0].single.min.kind, MinK::Auto);
  EXPECT_EQ(t.grid_template_rows[0].single.max.kind, MaxK::FitContent);
  EXPECT_EQ(t.grid_template_rows[0].single.max.fixed, LengthPercentage::percent(0.4f));
  EXPECT_EQ(t.grid_template_rows[1].single.min.kind, MinK::MinContent);
  EXPECT_EQ(t.grid_template_rows[1].single.max.fraction, 2.0f);
  // A bare 1fr equals an auto minimum with a flexible maximum of 1.
  EXPECT_EQ(t.grid_template_rows[2].single, tavrin::TrackSizingFunction::fr(1));
  // A flexible minimum (not valid CSS, but a computed track may carry one) counts as auto.
  cressa::TrackSize flexible_min;
  // Goes to track_size directly, with a fixed maximum so that the flexible minimum is the one
  // unusual part.
  flexible_min.kind = cressa::TrackSize::Kind::Minmax;
  flexible_min.min.kind = cressa::TrackBreadth::Kind::Fr;
  flexible_min.max.kind = cressa::TrackBreadth::Kind::Length;
  flexible_min.max.length = cressa::LengthPercentage::px(200);
  EXPECT_EQ(cressa_tavrin::convert::track_size(flexible_min).min.kind, MinK::Auto);
  cressa::TrackSize unlimited_fit;
  unlimited_fit.kind = cressa::TrackSize::Kind::FitContent;
  unlimited_fit.max.kind = cressa::TrackBreadth::Kind::Auto;
  // The death test runs the call in a child process and matches the message it prints. The cast to
  // void discards a result that is marked nodiscard.
  EXPECT_DEATH((void)cressa_tavrin::convert::track_size(unlimited_fit), "internal error: entered unreachable code");
  // Three components have four lines around them. The repetition counts as one, so b is at index
  // 1; the two lists after it are empty.
  EXPECT_EQ(g.grid_template_column_names.size(), 4u);
  EXPECT_EQ(g.grid_template_column_names[0], std::vector<std::string>{"a"});
  EXPECT_EQ(g.grid_template_column_names[1], std::vector<std::string>{"b"});
  ASSERT_EQ(g.grid_template_areas.size(), 3u);
  EXPECT_EQ(g.grid_template_areas[0], (tavrin::GridTemplateArea{"x", 1, 2, 1, 3}));
  EXPECT_EQ(g.grid_auto_rows.size(), 2u);
  EXPECT_EQ(g.grid_auto_flow, tavrin::GridAutoFlow::ColumnDense);
  EXPECT_EQ(g.grid_row.start, tavrin::GridPlacement::span_of(2));
  EXPECT_EQ(g.grid_column.start, tavrin::GridPlacement::named_line("main", 3));
  EXPECT_EQ(convert("grid-row: auto").grid_row.start, tavrin::GridPlacement::auto_());
  // None appends no components, so the template stays empty.
  EXPECT_TRUE(convert("grid-template-rows: none").grid_template_rows.empty());
}

}  // namespace
