#pragma once

// The box-layout style record of one node: the computed CSS values that box layout reads, in the
// form this engine works with. The document fills it from its computed styles; tests build it
// directly.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/geometry.h"

namespace tavrin {

// An opaque reference to a calc() expression owned by the caller. The engine never looks inside:
// it hands the reference back to the tree's calc resolver with the basis of the property.
struct CalcRef {
  const void* expression = nullptr;
  friend bool operator==(const CalcRef&, const CalcRef&) = default;
};

// A length in CSS pixels, a percentage (as a fraction: 50% is 0.5) or a calc() expression.
class LengthPercentage {
 public:
  enum class Kind : std::uint8_t { Length, Percent, Calc };

  constexpr LengthPercentage() = default;
  [[nodiscard]] static constexpr LengthPercentage length(float px) { return {Kind::Length, px, {}}; }
  [[nodiscard]] static constexpr LengthPercentage percent(float fraction) { return {Kind::Percent, fraction, {}}; }
  [[nodiscard]] static constexpr LengthPercentage calc(CalcRef calc) { return {Kind::Calc, 0.0f, calc}; }

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  [[nodiscard]] constexpr float value() const noexcept { return value_; }
  [[nodiscard]] constexpr CalcRef calc_ref() const noexcept { return calc_; }
  friend bool operator==(const LengthPercentage&, const LengthPercentage&) = default;

 private:
  constexpr LengthPercentage(Kind kind, float value, CalcRef calc) : kind_(kind), value_(value), calc_(calc) {}
  Kind kind_ = Kind::Length;
  float value_ = 0.0f;
  CalcRef calc_{};
};

// As LengthPercentage, or auto. Used for sizes, margins, insets and flex-basis.
class LengthPercentageAuto {
 public:
  enum class Kind : std::uint8_t { Length, Percent, Calc, Auto };

  constexpr LengthPercentageAuto() = default;
  constexpr LengthPercentageAuto(const LengthPercentage& lp)  // NOLINT: every length is a valid value here
      : kind_(static_cast<Kind>(lp.kind())), value_(lp.value()), calc_(lp.calc_ref()) {}
  [[nodiscard]] static constexpr LengthPercentageAuto length(float px) { return LengthPercentage::length(px); }
  [[nodiscard]] static constexpr LengthPercentageAuto percent(float f) { return LengthPercentage::percent(f); }
  [[nodiscard]] static constexpr LengthPercentageAuto calc(CalcRef c) { return LengthPercentage::calc(c); }
  [[nodiscard]] static constexpr LengthPercentageAuto auto_() { return {}; }

  [[nodiscard]] constexpr Kind kind() const noexcept { return kind_; }
  [[nodiscard]] constexpr bool is_auto() const noexcept { return kind_ == Kind::Auto; }
  [[nodiscard]] constexpr float value() const noexcept { return value_; }
  [[nodiscard]] constexpr CalcRef calc_ref() const noexcept { return calc_; }
  friend bool operator==(const LengthPercentageAuto&, const LengthPercentageAuto&) = default;

 private:
  Kind kind_ = Kind::Auto;
  float value_ = 0.0f;
  CalcRef calc_{};
};

using Dimension = LengthPercentageAuto;

enum class Display : std::uint8_t { Block, Flex, Grid, None };
enum class Position : std::uint8_t { Relative, Absolute };
enum class BoxSizing : std::uint8_t { BorderBox, ContentBox };
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class Direction : std::uint8_t { Ltr, Rtl };
enum class TextAlign : std::uint8_t { Auto, LegacyLeft, LegacyRight, LegacyCenter };

// A scroll container (overflow hidden or scroll) has no content-based minimum size.
[[nodiscard]] constexpr bool is_scroll_container(Overflow o) noexcept {
  return o == Overflow::Hidden || o == Overflow::Scroll;
}

// Self alignment (align-items, align-self, justify-items, justify-self). An absent value is the
// property's normal behaviour.
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
using AlignSelf = AlignItems;
using JustifyItems = AlignItems;
using JustifySelf = AlignItems;

// Content distribution (align-content, justify-content). An absent value is normal.
enum class AlignContent : std::uint8_t {
  Start,
  End,
  FlexStart,
  FlexEnd,
  Center,
  Stretch,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly
};
using JustifyContent = AlignContent;

enum class FlexDirection : std::uint8_t { Row, RowReverse, Column, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class GridAutoFlow : std::uint8_t { Row, Column, RowDense, ColumnDense };

// The minimum of a grid track sizing function.
struct MinTrackSizingFunction {
  enum class Kind : std::uint8_t { Fixed, Auto, MinContent, MaxContent };
  Kind kind = Kind::Auto;
  LengthPercentage fixed;  // for Fixed
  friend bool operator==(const MinTrackSizingFunction&, const MinTrackSizingFunction&) = default;
};

// The maximum of a grid track sizing function.
struct MaxTrackSizingFunction {
  enum class Kind : std::uint8_t { Fixed, Auto, MinContent, MaxContent, FitContent, Fraction };
  Kind kind = Kind::Auto;
  LengthPercentage fixed;  // for Fixed and the limit of FitContent
  float fraction = 0.0f;   // for Fraction
  friend bool operator==(const MaxTrackSizingFunction&, const MaxTrackSizingFunction&) = default;
};

struct TrackSizingFunction {
  MinTrackSizingFunction min;
  MaxTrackSizingFunction max;
  friend bool operator==(const TrackSizingFunction&, const TrackSizingFunction&) = default;

  [[nodiscard]] static TrackSizingFunction fixed(LengthPercentage lp) {
    return {{MinTrackSizingFunction::Kind::Fixed, lp}, {MaxTrackSizingFunction::Kind::Fixed, lp, 0.0f}};
  }
  [[nodiscard]] static TrackSizingFunction auto_() { return {}; }
  [[nodiscard]] static TrackSizingFunction fr(float f) { return {{}, {MaxTrackSizingFunction::Kind::Fraction, {}, f}}; }
};

// The count of a repeat(): a number of repetitions, auto-fill or auto-fit.
struct RepetitionCount {
  enum class Kind : std::uint8_t { Count, AutoFill, AutoFit };
  Kind kind = Kind::Count;
  std::uint16_t count = 1;
  friend bool operator==(const RepetitionCount&, const RepetitionCount&) = default;
};

struct GridTemplateRepetition {
  RepetitionCount count;
  std::vector<TrackSizingFunction> tracks;
  // One list of names per line of one repetition: tracks.size() + 1 lists.
  std::vector<std::vector<std::string>> line_names;
  friend bool operator==(const GridTemplateRepetition&, const GridTemplateRepetition&) = default;
};

// One component of a grid-template-rows/columns track list: a single track or a repeat().
struct GridTemplateComponent {
  enum class Kind : std::uint8_t { Single, Repeat };
  Kind kind = Kind::Single;
  TrackSizingFunction single;
  GridTemplateRepetition repeat;
  friend bool operator==(const GridTemplateComponent&, const GridTemplateComponent&) = default;

  [[nodiscard]] static GridTemplateComponent track(TrackSizingFunction t) { return {Kind::Single, t, {}}; }
  [[nodiscard]] static GridTemplateComponent repetition(GridTemplateRepetition r) {
    return {Kind::Repeat, {}, std::move(r)};
  }
};

// A named area of grid-template-areas, by its bounding lines (1-based, end exclusive).
struct GridTemplateArea {
  std::string name;
  std::uint16_t row_start = 0;
  std::uint16_t row_end = 0;
  std::uint16_t column_start = 0;
  std::uint16_t column_end = 0;
  friend bool operator==(const GridTemplateArea&, const GridTemplateArea&) = default;
};

// One of grid-row-start/-end, grid-column-start/-end.
struct GridPlacement {
  enum class Kind : std::uint8_t { Auto, Line, NamedLine, Span, NamedSpan };
  Kind kind = Kind::Auto;
  std::int16_t line = 0;   // Line and NamedLine (0 with a name: the name alone)
  std::uint16_t span = 1;  // Span and NamedSpan
  std::string name;        // NamedLine and NamedSpan
  friend bool operator==(const GridPlacement&, const GridPlacement&) = default;

  [[nodiscard]] static GridPlacement auto_() { return {}; }
  [[nodiscard]] static GridPlacement line_at(std::int16_t n) { return {Kind::Line, n, 1, {}}; }
  [[nodiscard]] static GridPlacement span_of(std::uint16_t n) { return {Kind::Span, 0, n, {}}; }
  [[nodiscard]] static GridPlacement named_line(std::string name, std::int16_t n) {
    return {Kind::NamedLine, n, 1, std::move(name)};
  }
  [[nodiscard]] static GridPlacement named_span(std::string name, std::uint16_t n) {
    return {Kind::NamedSpan, 0, n, std::move(name)};
  }
};

// A table's rows of one row group, as consecutive row tracks of the table's grid.
struct TableRowGroup {
  std::uint16_t rows = 0;
  bool body = true;  // a table-row-group (tbody, or rows placed directly in the table)
  friend bool operator==(const TableRowGroup&, const TableRowGroup&) = default;
};

struct Style {
  Display display = Display::Block;
  bool item_is_table = false;
  bool item_is_replaced = false;
  // A block-level box that normal flow sizes to its content as it does tables (form controls such
  // as buttons and inputs), without the ratio and other traits of a replaced box.
  bool item_shrinks_to_fit = false;
  BoxSizing box_sizing = BoxSizing::ContentBox;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  float scrollbar_width = 0.0f;
  Position position = Position::Relative;
  Rect<LengthPercentageAuto> inset;

  Size<Dimension> size;
  Size<Dimension> min_size;
  Size<Dimension> max_size;
  std::optional<float> aspect_ratio;  // width / height

  Rect<LengthPercentageAuto> margin{LengthPercentageAuto::length(0), LengthPercentageAuto::length(0),
                                    LengthPercentageAuto::length(0), LengthPercentageAuto::length(0)};
  Rect<LengthPercentage> padding;
  Rect<LengthPercentage> border;

  std::optional<AlignItems> align_items;
  std::optional<AlignSelf> align_self;
  std::optional<JustifyItems> justify_items;
  std::optional<JustifySelf> justify_self;
  std::optional<AlignContent> align_content;
  std::optional<JustifyContent> justify_content;
  Size<LengthPercentage> gap;  // width: column-gap, height: row-gap

  TextAlign text_align = TextAlign::Auto;
  Direction direction = Direction::Ltr;

  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Dimension flex_basis;
  // flex-basis: content, sized from the item's content whatever its main size property says;
  // flex_basis is then auto.
  bool flex_basis_content = false;

  std::vector<GridTemplateComponent> grid_template_rows;
  std::vector<GridTemplateComponent> grid_template_columns;
  std::vector<std::vector<std::string>> grid_template_row_names;
  std::vector<std::vector<std::string>> grid_template_column_names;
  std::vector<GridTemplateArea> grid_template_areas;
  std::vector<TrackSizingFunction> grid_auto_rows;
  std::vector<TrackSizingFunction> grid_auto_columns;
  GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
  Line<GridPlacement> grid_row;
  Line<GridPlacement> grid_column;
  // A table: its row tracks by row group, in order. Empty for a table whose rows form one group.
  std::vector<TableRowGroup> table_row_groups;
  // A table: each row's own height, by row track (auto when it has none, or past the end). A
  // length is the row's minimum height; a percentage is of its row group's height and is honoured
  // when the table's extra height is shared out.
  std::vector<Dimension> table_row_heights;
};

}  // namespace tavrin
