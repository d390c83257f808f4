/*
 * Copies one computed style into the layout engine's record, with small helpers each turning one
 * form of value (keyword, length, track, grid line) into its layout counterpart. A helper given a
 * form it has no mapping for falls back to auto, zero or an empty optional instead of failing; the
 * exception is a fit-content track without a length limit, which ends the process. A calc() length
 * is not evaluated here: its address goes into the record, and resolve_calc_value casts that
 * address back once the layout engine knows the basis. The helpers therefore pass lengths by
 * reference from the style down to the point where the address is taken.
 */
#include "cressa_tavrin/convert.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cressa/values/length.h"
#include "kestrin_common/fatal.h"

namespace cressa_tavrin::convert {

namespace {

using cressa::Keyword;
using cressa::PropertyId;

// Must take its argument by reference: the calc branch stores the argument's address, so a
// by-value parameter or a temporary at the call site would leave a dangling pointer in the layout
// style.
tavrin::LengthPercentage length_percentage(const cressa::LengthPercentage& lp) {
  switch (lp.kind) {
    case cressa::LengthPercentage::Kind::Length:
      return tavrin::LengthPercentage::length(lp.length);
    case cressa::LengthPercentage::Kind::Percentage:
      return tavrin::LengthPercentage::percent(lp.percent);
    case cressa::LengthPercentage::Kind::Calc:
      return tavrin::LengthPercentage::calc(tavrin::CalcRef{&lp});
  }
  // Reached only if kind holds a value outside the enumeration; the switch has no default, so
  // compilers that check enum switches can report a newly added kind.
  return {};
}

// A length kind, or auto for every keyword (auto, none, the sizing keywords).
tavrin::LengthPercentageAuto length_or_auto(const cressa::Value& value) {
  // get_if points into the variant itself, so for calc() the address recorded is that of the
  // caller's value and not of a local copy.
  if (const auto* lp = std::get_if<cressa::LengthPercentage>(&value)) return length_percentage(*lp);
  return tavrin::LengthPercentageAuto::auto_();
}

// For properties whose record field has no auto state, padding and gaps. A keyword counts as zero,
// so row-gap: normal becomes a length of 0.
tavrin::LengthPercentage length_or_zero(const cressa::Value& value) {
  if (const auto* lp = std::get_if<cressa::LengthPercentage>(&value)) return length_percentage(*lp);
  return tavrin::LengthPercentage::length(0);
}

tavrin::Display display(const cressa::Display& d) {
  using cressa::DisplayInside;
  // Tested before the outer type, so a contents box becomes Flex even if its outside is None;
  // after the next test it could vanish together with its children.
  if (d.inside == DisplayInside::Contents) return tavrin::Display::Flex;
  // Past this line the outer type is no longer looked at: flex and inline-flex give the same
  // result.
  if (d.outside == cressa::DisplayOutside::None || d.inside == DisplayInside::None) return tavrin::Display::None;
  switch (d.inside) {
    case DisplayInside::Flow:
    case DisplayInside::FlowRoot:
    case DisplayInside::TableCell:
      return tavrin::Display::Block;
    case DisplayInside::Grid:
    // A table is laid out as a grid. The difference from a real grid survives in item_is_table,
    // which to_tavrin_style sets from the same inside value.
    case DisplayInside::Table:
      return tavrin::Display::Grid;
    default:  // flex, contents and the other table-internal types
      return tavrin::Display::Flex;
  }
}

tavrin::Overflow overflow(Keyword k) {
  switch (k) {
    case Keyword::Hidden:
      return tavrin::Overflow::Hidden;
    case Keyword::Clip:
      return tavrin::Overflow::Clip;
    case Keyword::Scroll:
    // Auto and scroll become one value, so the record cannot tell whether scrolling was forced or
    // merely allowed.
    case Keyword::Auto:
      return tavrin::Overflow::Scroll;
    default:
      return tavrin::Overflow::Visible;
  }
}

// Self alignment; flags such as safe and unsafe are not kept by the computed value.
std::optional<tavrin::AlignItems> item_alignment(Keyword k) {
  using A = tavrin::AlignItems;
  switch (k) {
    // Normal is resolved to stretch here, whereas content_distribution leaves it empty. Left and
    // right map to start and end without regard to the direction property.
    case Keyword::Normal:
    case Keyword::Stretch:
      return A::Stretch;
    case Keyword::Start:
    case Keyword::Left:
    case Keyword::SelfStart:
      return A::Start;
    case Keyword::End:
    case Keyword::Right:
    case Keyword::SelfEnd:
      return A::End;
    case Keyword::FlexStart:
      return A::FlexStart;
    case Keyword::FlexEnd:
      return A::FlexEnd;
    case Keyword::Center:
      return A::Center;
    case Keyword::Baseline:
      return A::Baseline;
    default:  // last baseline, auto, legacy
      return std::nullopt;
  }
}

// Serves align-content and justify-content. An empty result means that the style makes no explicit
// choice, which is also how normal arrives.
std::optional<tavrin::AlignContent> content_distribution(Keyword k) {
  using C = tavrin::AlignContent;
  switch (k) {
    case Keyword::Start:
    case Keyword::Left:
      return C::Start;
    case Keyword::End:
    case Keyword::Right:
      return C::End;
    case Keyword::FlexStart:
      return C::FlexStart;
    case Keyword::FlexEnd:
      return C::FlexEnd;
    case Keyword::Center:
      return C::Center;
    case Keyword::Stretch:
      return C::Stretch;
    case Keyword::SpaceBetween:
      return C::SpaceBetween;
    case Keyword::SpaceAround:
      return C::SpaceAround;
    case Keyword::SpaceEvenly:
      return C::SpaceEvenly;
    default:  // normal, baseline and the rest
      return std::nullopt;
  }
}

// Ordinary text-align values move inline content within its lines and not the child boxes, so
// center gives Auto here. The -moz- keywords also align block children, which is why box layout
// has to know about them.
tavrin::TextAlign text_align(Keyword k) {
  switch (k) {
    case Keyword::MozCenter:
      return tavrin::TextAlign::LegacyCenter;
    case Keyword::MozLeft:
      return tavrin::TextAlign::LegacyLeft;
    case Keyword::MozRight:
      return tavrin::TextAlign::LegacyRight;
    default:
      return tavrin::TextAlign::Auto;
  }
}

// The second member is the fixed length and carries meaning for Fixed alone; the other kinds leave
// it at its default.
tavrin::MinTrackSizingFunction min_of(const cressa::TrackBreadth& b) {
  using K = tavrin::MinTrackSizingFunction::Kind;
  switch (b.kind) {
    case cressa::TrackBreadth::Kind::Length:
      return {K::Fixed, length_percentage(b.length)};
    case cressa::TrackBreadth::Kind::MinContent:
      return {K::MinContent, {}};
    case cressa::TrackBreadth::Kind::MaxContent:
      return {K::MaxContent, {}};
    default:  // auto, and fr (which is no valid minimum)
      return {K::Auto, {}};
  }
}

// Unlike min_of, this keeps a flexible breadth: the factor goes into the third member, so 2fr
// becomes Fraction with 2, and the other kinds set that member to 0.
tavrin::MaxTrackSizingFunction max_of(const cressa::TrackBreadth& b) {
  using K = tavrin::MaxTrackSizingFunction::Kind;
  switch (b.kind) {
    case cressa::TrackBreadth::Kind::Length:
      return {K::Fixed, length_percentage(b.length), 0.0f};
    case cressa::TrackBreadth::Kind::Fr:
      return {K::Fraction, {}, b.fr};
    case cressa::TrackBreadth::Kind::MinContent:
      return {K::MinContent, {}, 0.0f};
    case cressa::TrackBreadth::Kind::MaxContent:
      return {K::MaxContent, {}, 0.0f};
    case cressa::TrackBreadth::Kind::Auto:
      return {K::Auto, {}, 0.0f};
  }
  return {};
}

// Names of a single grid line. A line without names gives an empty vector, which the caller still
// stores so that later lines keep their positions.
std::vector<std::string> names_of(const std::vector<cressa::Atom>& atoms) {
  std::vector<std::string> out;
  out.reserve(atoms.size());
  for (const cressa::Atom& a : atoms) out.push_back(a.str());
  return out;
}

// repeat() counts and span counts beyond what the layout record holds are capped at its largest
// value; the layout engine caps grids far below that anyway.
std::uint16_t to_u16(std::int32_t v) { return static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, 0, 65535)); }
// Signed, because grid lines may be counted backwards from the end with negative numbers. Clamping
// comes before the cast, which would otherwise wrap: 40000 gives 32767 and not -25536.
std::int16_t to_i16(std::int32_t v) { return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767)); }

// Appends to both outputs and leaves them untouched for none, so they must start out empty. Names
// inside a repeat() stay with that repetition; names receives just the lines around the top-level
// components.
void track_list(const cressa::Value& value, std::vector<tavrin::GridTemplateComponent>& components,
                std::vector<std::vector<std::string>>& names) {
  const auto* list = std::get_if<cressa::Ptr<cressa::TrackList>>(&value);
  // The first test catches a value of another type, such as a keyword, the second a null pointer
  // of the right type.
  if (!list || !*list) return;  // none
  for (const cressa::TrackListEntry& e : (*list)->entries) {
    if (!e.is_repeat) {
      components.push_back(tavrin::GridTemplateComponent::track(track_size(e.track)));
      continue;
    }
    tavrin::GridTemplateRepetition r;
    // Repetitions are passed on unexpanded. For auto-fill and auto-fit the number depends on the
    // space available during layout, so the count is 0 and the kind carries the meaning; repeat(3,
    // ...) gives Count with 3.
    if (e.repeat_keyword == Keyword::AutoFill)
      r.count = {tavrin::RepetitionCount::Kind::AutoFill, 0};
    else if (e.repeat_keyword == Keyword::AutoFit)
      r.count = {tavrin::RepetitionCount::Kind::AutoFit, 0};
    else
      r.count = {tavrin::RepetitionCount::Kind::Count, to_u16(e.repeat_count)};
    for (const cressa::TrackSize& t : e.tracks) r.tracks.push_back(track_size(t));
    for (const auto& line : e.line_names) r.line_names.push_back(names_of(line));
    components.push_back(tavrin::GridTemplateComponent::repetition(std::move(r)));
  }
  // A repeat() counts as one component here: "[a] repeat(...) [b] 30px 40%" has three components
  // and four name lists: a, b and two empty ones.
  for (const auto& line : (*list)->line_names) names.push_back(names_of(line));
}

// For the implicit tracks, which know neither repeat() nor line names. List order is kept, and
// items that are not a track size are skipped.
std::vector<tavrin::TrackSizingFunction> track_sizes(const cressa::Value& value) {
  std::vector<tavrin::TrackSizingFunction> out;
  for (const cressa::Value& item : cressa::list_items(value)) {
    if (const auto* t = std::get_if<cressa::Ptr<cressa::TrackSize>>(&item); t && *t) out.push_back(track_size(**t));
  }
  return out;
}

// Turns one edge of a placement into auto, a span or a line, each with or without a name: "span 2"
// gives span_of(2), -1 gives line_at(-1) and "main 3" gives named_line("main", 3).
tavrin::GridPlacement grid_line(const cressa::Value& value) {
  const auto* p = std::get_if<cressa::Ptr<cressa::GridLine>>(&value);
  if (!p || !*p) return tavrin::GridPlacement::auto_();
  const cressa::GridLine& l = **p;
  if (l.name.empty()) {
    if (l.span) return tavrin::GridPlacement::span_of(to_u16(l.integer));
    // Grid lines are numbered from 1 or from -1, so 0 can stand for no line given. This applies to
    // unnamed lines; a named line passes its integer on as it is.
    if (l.integer == 0) return tavrin::GridPlacement::auto_();
    return tavrin::GridPlacement::line_at(to_i16(l.integer));
  }
  if (l.span) return tavrin::GridPlacement::named_span(l.name.str(), to_u16(l.integer));
  return tavrin::GridPlacement::named_line(l.name.str(), to_i16(l.integer));
}

// Widths arrive in sixtieths of a pixel. The cast comes before the division to keep fractions: 150
// units give 2.5, where integer division would give 2.
tavrin::LengthPercentage border_width(const cressa::ComputedStyle& s, cressa::Side side) {
  return tavrin::LengthPercentage::length(static_cast<float>(s.border_width_au(side)) / 60.0f);
}

}  // namespace

// A plain breadth is read from both ends just like minmax(), so the source must hold it in min and
// in max. 1fr then becomes an auto minimum with a maximum of Fraction 1, since min_of does not
// accept fr.
tavrin::TrackSizingFunction track_size(const cressa::TrackSize& size) {
  switch (size.kind) {
    case cressa::TrackSize::Kind::Breadth:
      return {min_of(size.min), max_of(size.max)};
    case cressa::TrackSize::Kind::Minmax:
      return {min_of(size.min), max_of(size.max)};
    case cressa::TrackSize::Kind::FitContent:
      // The style engine only computes fit-content() with a length or percentage limit.
      if (size.max.kind != cressa::TrackBreadth::Kind::Length) {
        kestrin_common::fatal("internal error: entered unreachable code");
      }
      // The limit goes into the maximum, and the minimum keeps its default, auto. fit-content(40%)
      // thus gives auto with FitContent 40%; a calc() limit takes the same path as a length.
      return {{}, {tavrin::MaxTrackSizingFunction::Kind::FitContent, length_percentage(size.max.length), 0.0f}};
  }
  return {};
}

// Does not look at the position property; leaving out the insets of static boxes is up to the
// caller.
tavrin::LengthPercentageAuto inset(const cressa::Value& value) { return length_or_auto(value); }

// The numbers are grid lines, so an end lies one past the last track: an area over the first row
// and two columns has rows 1 to 2 and columns 1 to 3. They are narrowed without clamping and must
// fit 16 unsigned bits.
tavrin::GridTemplateArea grid_template_area(const cressa::NamedArea& a) {
  return {a.name, static_cast<std::uint16_t>(a.row_start), static_cast<std::uint16_t>(a.row_end),
          static_cast<std::uint16_t>(a.column_start), static_cast<std::uint16_t>(a.column_end)};
}

// The reference is untyped, so the cast holds only for references made by length_percentage above.
// With a basis of 200, calc(50% + 10px) gives 100 + 10 = 110.
float resolve_calc_value(tavrin::CalcRef calc, float basis) {
  const float v = static_cast<const cressa::LengthPercentage*>(calc.expression)->resolve(basis);
  return std::isnan(v) ? 0.0f : v;
}

// Fields that are not assigned, such as the insets of a static box, keep the record's defaults.
// The sides and axes are filled by position in the braces, so their order matters: left, right,
// top, bottom, and horizontal before vertical.
tavrin::Style to_tavrin_style(const cressa::ComputedStyle& s) {
  tavrin::Style out;
  const cressa::Display d = s.display();
  out.display = display(d);
  out.item_is_table = d.inside == cressa::DisplayInside::Table;
  // Whether an element is replaced does not follow from its computed style, so the flag is false
  // for each style made here.
  out.item_is_replaced = false;
  out.box_sizing = s.keyword(PropertyId::BoxSizing) == Keyword::BorderBox ? tavrin::BoxSizing::BorderBox
                                                                          : tavrin::BoxSizing::ContentBox;
  out.overflow = {overflow(s.keyword(PropertyId::OverflowX)), overflow(s.keyword(PropertyId::OverflowY))};
  out.scrollbar_width = 0.0f;
  const Keyword position = s.position();
  // Fixed is folded into Absolute, while static and sticky join relative; code that needs the
  // difference has to read the computed style.
  out.position = (position == Keyword::Absolute || position == Keyword::Fixed) ? tavrin::Position::Absolute
                                                                               : tavrin::Position::Relative;
  // Insets move only positioned boxes: a static box keeps its place whatever left or top say.
  if (position != Keyword::Static) {
    out.inset = {inset(s.get(PropertyId::Left)), inset(s.get(PropertyId::Right)), inset(s.get(PropertyId::Top)),
                 inset(s.get(PropertyId::Bottom))};
  }
  out.size = {length_or_auto(s.get(PropertyId::Width)), length_or_auto(s.get(PropertyId::Height))};
  out.min_size = {length_or_auto(s.get(PropertyId::MinWidth)), length_or_auto(s.get(PropertyId::MinHeight))};
  // The none keyword is no length and so becomes auto, which here means no upper limit.
  out.max_size = {length_or_auto(s.get(PropertyId::MaxWidth)), length_or_auto(s.get(PropertyId::MaxHeight))};
  // A lone auto holds no ratio and leaves the optional empty. With "auto 2" the ratio is used and
  // the auto part is dropped.
  if (const auto* ratio = std::get_if<cressa::Ptr<cressa::Ratio>>(&s.get(PropertyId::AspectRatio)); ratio && *ratio) {
    out.aspect_ratio = (*ratio)->width / (*ratio)->height;
  }
  out.margin = {length_or_auto(s.get(PropertyId::MarginLeft)), length_or_auto(s.get(PropertyId::MarginRight)),
                length_or_auto(s.get(PropertyId::MarginTop)), length_or_auto(s.get(PropertyId::MarginBottom))};
  out.padding = {length_or_zero(s.get(PropertyId::PaddingLeft)), length_or_zero(s.get(PropertyId::PaddingRight)),
                 length_or_zero(s.get(PropertyId::PaddingTop)), length_or_zero(s.get(PropertyId::PaddingBottom))};
  out.border = {border_width(s, cressa::Side::Left), border_width(s, cressa::Side::Right),
                border_width(s, cressa::Side::Top), border_width(s, cressa::Side::Bottom)};
  out.align_items = item_alignment(s.keyword(PropertyId::AlignItems));
  out.align_self = item_alignment(s.keyword(PropertyId::AlignSelf));
  out.justify_items = item_alignment(s.keyword(PropertyId::JustifyItems));
  out.justify_self = item_alignment(s.keyword(PropertyId::JustifySelf));
  out.align_content = content_distribution(s.keyword(PropertyId::AlignContent));
  out.justify_content = content_distribution(s.keyword(PropertyId::JustifyContent));
  // Column gap comes first because it is the horizontal distance, the width of the pair.
  out.gap = {length_or_zero(s.get(PropertyId::ColumnGap)), length_or_zero(s.get(PropertyId::RowGap))};
  out.text_align = text_align(s.keyword(PropertyId::TextAlign));
  out.direction = s.keyword(PropertyId::Direction) == Keyword::Rtl ? tavrin::Direction::Rtl : tavrin::Direction::Ltr;
  switch (s.keyword(PropertyId::FlexDirection)) {
    case Keyword::RowReverse:
      out.flex_direction = tavrin::FlexDirection::RowReverse;
      break;
    case Keyword::Column:
      out.flex_direction = tavrin::FlexDirection::Column;
      break;
    case Keyword::ColumnReverse:
      out.flex_direction = tavrin::FlexDirection::ColumnReverse;
      break;
    default:
      out.flex_direction = tavrin::FlexDirection::Row;
  }
  switch (s.keyword(PropertyId::FlexWrap)) {
    case Keyword::Wrap:
      out.flex_wrap = tavrin::FlexWrap::Wrap;
      break;
    case Keyword::WrapReverse:
      out.flex_wrap = tavrin::FlexWrap::WrapReverse;
      break;
    default:
      out.flex_wrap = tavrin::FlexWrap::NoWrap;
  }
  out.flex_grow = s.number(PropertyId::FlexGrow);
  out.flex_shrink = s.number(PropertyId::FlexShrink);
  out.flex_basis = length_or_auto(s.get(PropertyId::FlexBasis));
  // Both auto and content leave flex_basis at auto, so this flag is what tells them apart.
  out.flex_basis_content = s.keyword(PropertyId::FlexBasis) == Keyword::Content;
  track_list(s.get(PropertyId::GridTemplateRows), out.grid_template_rows, out.grid_template_row_names);
  track_list(s.get(PropertyId::GridTemplateColumns), out.grid_template_columns, out.grid_template_column_names);
  if (const auto* areas = std::get_if<cressa::Ptr<cressa::GridAreas>>(&s.get(PropertyId::GridTemplateAreas));
      areas && *areas) {
    for (const cressa::NamedArea& a : (*areas)->areas) out.grid_template_areas.push_back(grid_template_area(a));
  }
  out.grid_auto_rows = track_sizes(s.get(PropertyId::GridAutoRows));
  out.grid_auto_columns = track_sizes(s.get(PropertyId::GridAutoColumns));
  const auto* flow = std::get_if<std::int32_t>(&s.get(PropertyId::GridAutoFlow));
  // Bit 0 selects column flow and bit 1 dense packing: "column dense" is 3. A value of another
  // type counts as 0, sparse row flow.
  const std::int32_t flags = flow ? *flow : 0;
  const bool column = (flags & 1) != 0;
  const bool dense = (flags & 2) != 0;
  out.grid_auto_flow = column ? (dense ? tavrin::GridAutoFlow::ColumnDense : tavrin::GridAutoFlow::Column)
                              : (dense ? tavrin::GridAutoFlow::RowDense : tavrin::GridAutoFlow::Row);
  out.grid_row = {grid_line(s.get(PropertyId::GridRowStart)), grid_line(s.get(PropertyId::GridRowEnd))};
  out.grid_column = {grid_line(s.get(PropertyId::GridColumnStart)), grid_line(s.get(PropertyId::GridColumnEnd))};
  return out;
}

}  // namespace cressa_tavrin::convert
