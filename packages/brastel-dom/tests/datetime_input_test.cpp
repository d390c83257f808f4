/*
 * Pins down the date and time picker from text to popup. Input text is parsed into a date, a time
 * or both, and an action on the picker changes that value and returns it formatted. The value also
 * drives the shown month, the title and the label texts, so several tests act on one picker and
 * then read these back in order. Geometry is checked apart from any picker, as plain rectangles
 * computed from an input's box. The last test ties the picker to the text input that owns it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "brastel_dom/datetime_input/datetime_input.h"
#include "brastel_dom/node/text_input.h"

namespace {

using namespace brastel_dom::datetime_input;
using Kind = DateTimePickerActionKind;
namespace text = brastel_dom::text;

// One font context serves every layout in these tests; as a function-local static it is built on
// the first call and lives until the process ends.
text::FontContext& fonts() {
  static text::FontContext f;
  return f;
}

// The editor template is built once, with 16.0f, and reused for each picker. `value` is only a
// view, so its text must stay alive for the call.
DateTimePickerData picker(PickerMode mode, std::string_view value) {
  static const text::PlainEditor template_editor(16.0f);
  return DateTimePickerData(mode, value, template_editor);
}

TEST(DateTimeInputTest, ParsesDatesAndTimes) {
  const struct {
    std::string_view text;
    std::optional<Date> date;
  } dates[] = {
      {"2024-02-29", Date{2024, 2, 29}}, {"2023-02-29", std::nullopt}, {"2024-2-5", Date{2024, 2, 5}},
      {"2024-13-01", std::nullopt},      {"2024-00-10", std::nullopt}, {"2024-01-00", std::nullopt},
      {"2024-01-01-1", std::nullopt},    {"-2024-01-01", std::nullopt}, {"1900-02-29", std::nullopt},
      {"2000-02-29", Date{2000, 2, 29}}, {"2024-04-31", std::nullopt}, {"2024-01-1x", std::nullopt},
  };
  // Months and days need no zero padding, but an extra part, a leading minus or a trailing letter
  // rejects the whole text. The day is checked against its month: 1900 is divisible by 100 but not
  // by 400, so it has no 29 February, while 2000 has one.
  for (const auto& c : dates) EXPECT_EQ(parse_date(c.text), c.date) << c.text;
  const struct {
    std::string_view text;
    std::optional<Time> time;
  } times[] = {
      {"23:59", Time{23, 59}}, {"24:00", std::nullopt}, {"12:60", std::nullopt},
      {"07:30:15.250", Time{7, 30}}, {"7", std::nullopt}, {"7:5", Time{7, 5}}, {":30", std::nullopt},
  };
  // Seconds and fractions are accepted and dropped, so "07:30:15.250" gives 7:30. Hour and minute
  // must both be present, and 24:00 is past the last valid hour.
  for (const auto& c : times) EXPECT_EQ(parse_time(c.text), c.time) << c.text;
}

TEST(DateTimeInputTest, FormatsValuesByMode) {
  EXPECT_EQ(picker(PickerMode::Date, "2024-3-7").formatted_value(), "2024-03-07");
  EXPECT_EQ(picker(PickerMode::Time, "9:5").formatted_value(), "09:05");
  EXPECT_EQ(picker(PickerMode::DateTime, "2024-03-07T09:05").formatted_value(), "2024-03-07T09:05");
  // The year is padded to four digits, just as month and day are padded to two.
  EXPECT_EQ(picker(PickerMode::Date, "33-1-5").formatted_value(), "0033-01-05");
  EXPECT_EQ(picker(PickerMode::Date, "").formatted_value(), "");
  EXPECT_EQ(picker(PickerMode::DateTime, "2024-03-07").formatted_value(), "");  // the time is missing
}

TEST(DateTimeInputTest, MarchTwentyTwentyFourStartsOnAFriday) {
  auto p = picker(PickerMode::Date, "2024-03-15");
  // Weekdays count from Sunday as 0, so Friday is 5. The same number is the count of empty cells
  // before day 1 in the grid.
  EXPECT_EQ(first_weekday_of_month(2024, 3), 5);
  for (std::size_t cell = 0; cell < 5; ++cell) EXPECT_EQ(p.calendar_day_at(cell), std::nullopt) << cell;
  EXPECT_EQ(p.calendar_day_at(5), 1);
  // A cell's day is cell - 5 + 1 in this month: cell 5 is day 1 and cell 35 is day 31, so cell 36
  // is already past the end.
  EXPECT_EQ(p.calendar_day_at(35), 31);
  EXPECT_EQ(p.calendar_day_at(36), std::nullopt);
  EXPECT_EQ(p.title_label().text(), "March 2024");
  EXPECT_EQ(p.day_label(5).text(), "1");
  EXPECT_EQ(p.day_label(4).text(), "");
  // A day chosen in the grid is the value; an empty cell chooses nothing.
  EXPECT_EQ(p.apply_action({Kind::Day, 9}), "2024-03-05");
  // Cell 40 would be day 36 by the same sum, so the action yields nothing, and the value set
  // through cell 9 (day 5) must survive it.
  EXPECT_EQ(p.apply_action({Kind::Day, 40}), std::nullopt);
  EXPECT_EQ(p.formatted_value(), "2024-03-05");
}

TEST(DateTimeInputTest, HoursAndMinutesCarry) {
  const struct {
    PickerMode mode;
    std::string_view value;
    Kind action;
    std::string_view expected;
  } cases[] = {
      {PickerMode::DateTime, "2024-12-31T23:00", Kind::HourUp, "2025-01-01T00:00"},
      {PickerMode::DateTime, "2024-03-01T00:00", Kind::HourDown, "2024-02-29T23:00"},
      {PickerMode::DateTime, "2024-01-31T23:59", Kind::MinuteUp, "2024-02-01T00:00"},
      {PickerMode::Time, "23:00", Kind::HourUp, "00:00"},
      {PickerMode::Time, "10:59", Kind::MinuteUp, "11:00"},
      {PickerMode::Time, "00:00", Kind::MinuteDown, "23:59"},
  };
  // Each case gets a fresh picker, so a carry can't leak into the next one. With a date, a step
  // past midnight moves the day, and the month and year if needed: one hour before 1 March 2024 is
  // 29 February, a leap day. Without a date the clock just wraps.
  for (const auto& c : cases) {
    auto p = picker(c.mode, c.value);
    EXPECT_EQ(p.apply_action({c.action}), c.expected) << c.value;
  }
  auto p = picker(PickerMode::DateTime, "2024-12-31T23:00");
  (void)p.apply_action({Kind::HourUp});
  // The calendar follows the value across the year's end, so the grid doesn't stay on December
  // 2024.
  EXPECT_EQ(p.shown_year(), 2025);
  EXPECT_EQ(p.shown_month(), 1);
  EXPECT_EQ(p.title_label().text(), "January 2025");
  auto time_only = picker(PickerMode::Time, "23:00");
  // A time-only picker still carries a date internally; wrapping from 23:00 to 00:00 must not
  // advance it.
  const Date date_before = time_only.selected_date();
  (void)time_only.apply_action({Kind::HourUp});
  EXPECT_EQ(time_only.selected_date(), date_before);
}

TEST(DateTimeInputTest, SyncKeepsOrClearsTheValue) {
  auto p = picker(PickerMode::Date, "2024-03-07");
  // Text that doesn't parse leaves the old value alone, while blank text clears it and takes the
  // calendar back to the current month.
  p.sync_from_text("not a date");
  EXPECT_EQ(p.formatted_value(), "2024-03-07");
  p.sync_from_text("   ");
  EXPECT_FALSE(p.has_value());
  EXPECT_EQ(p.shown_month(), today().month);
  // Without a value a stepper takes the shown month first.
  auto time = picker(PickerMode::DateTime, "");
  (void)time.apply_action({Kind::NextMonth});
  const auto value = time.apply_action({Kind::MinuteUp});
  // Asserted rather than expected, because the next line dereferences the optional.
  ASSERT_TRUE(value);
  // Stepping starts from midnight, so one minute up gives 00:01. The date part depends on the day
  // the test runs, so only the ending is compared here.
  EXPECT_TRUE(value->ends_with("T00:01"));
  EXPECT_EQ(time.selected_date().month, time.shown_month());
}

TEST(DateTimeInputTest, GeometryAndHitTesting) {
  // The popup's width follows the input's but is held between 320 and 360. The input starts at x =
  // 0, so x1 equals the width: 200 is raised to 320 and 500 is cut to 360.
  EXPECT_FLOAT_EQ(DateTimePickerGeometry::for_input(PickerMode::Date, 0, 0, 200, 30).popup.x1, 320.0f);
  EXPECT_FLOAT_EQ(DateTimePickerGeometry::for_input(PickerMode::Date, 0, 0, 500, 30).popup.x1, 360.0f);
  const auto g = DateTimePickerGeometry::for_input(PickerMode::DateTime, 10, 20, 340, 30);
  // top = 20 + 30 + 6 = 56; cell width (340 - 40) / 7; grid top 128; time row 306; done 350.
  EXPECT_FLOAT_EQ(g.popup.y0, 56.0f);
  // The grid is inset 14 from the popup's left edge: 10 + 14 = 24.
  EXPECT_FLOAT_EQ(g.days[0].x0, 24.0f);
  EXPECT_FLOAT_EQ(g.days[0].y0, 128.0f);
  EXPECT_FLOAT_EQ(g.hour_down->y0, 306.0f);
  EXPECT_FLOAT_EQ(g.done.y0, 350.0f);
  EXPECT_FLOAT_EQ(g.popup.y1, 394.0f);
  // Borders are inside; value labels and gaps are nothing.
  EXPECT_EQ(g.action_at(g.days[8].x0, g.days[8].y1), (DateTimePickerAction{Kind::Day, 8}));
  // The point lies one unit inside the hour's value label, which shows a number but triggers no
  // action.
  EXPECT_EQ(g.action_at(g.hour_value->x0 + 1, g.hour_value->y0 + 1), std::nullopt);
  // The far edges count as part of a button, here the right one, and for the Done button below
  // even the corner at x1, y1.
  EXPECT_EQ(g.action_at(g.prev_month->x1, g.prev_month->y0), DateTimePickerAction{Kind::PrevMonth});
  EXPECT_EQ(g.action_at(g.minute_up->x0, g.minute_up->y0), DateTimePickerAction{Kind::MinuteUp});
  EXPECT_EQ(g.action_at(g.done.x1, g.done.y1), DateTimePickerAction{Kind::Done});
  // The time-only picker has no calendar: its empty cells at the origin are never hit.
  const auto t = DateTimePickerGeometry::for_input(PickerMode::Time, 0, 0, 320, 30);
  // Parts that a mode lacks are empty optionals, so they must be tested before use: no month
  // buttons in time mode, no hour buttons in date mode.
  EXPECT_FALSE(t.prev_month);
  EXPECT_EQ(t.action_at(0, 0), std::nullopt);
  // The popup top is 0 + 30 + 6 = 36, and the time row starts 48 below it.
  EXPECT_FLOAT_EQ(t.hour_down->y0, 36.0f + 48.0f);
  EXPECT_FALSE(DateTimePickerGeometry::for_input(PickerMode::Date, 0, 0, 320, 30).hour_down);
}

TEST(DateTimeInputTest, LabelsAreLaidOutOnlyWhenAskedAndWhenTheyChange) {
  text::LayoutContext layouts;
  auto p = picker(PickerMode::DateTime, "2024-03-07T09:05");
  // Stops the test on a wrong count, since index 58 is read next.
  ASSERT_EQ(p.labels().size(), 59u);
  EXPECT_EQ(p.labels()[58].text(), "Done");
  for (const auto& label : p.labels()) EXPECT_TRUE(label.is_layout_stale());  // nothing laid out while closed
  // Laying out each label clears its stale mark, giving a clean baseline for the single step that
  // follows.
  for (auto& label : p.labels()) (void)label.layout(fonts(), layouts);
  (void)p.apply_action({Kind::MinuteUp});
  std::size_t stale = 0;
  // Going from 09:05 to 09:06 touches neither the hour, the title nor the days. A label marked
  // stale although its text is unchanged would raise this count.
  for (const auto& label : p.labels()) stale += label.is_layout_stale() ? 1 : 0;
  EXPECT_EQ(stale, 1u);  // only the minute's text changed
  EXPECT_TRUE(p.minute_value_label().is_layout_stale());
  EXPECT_EQ(p.minute_value_label().text(), "06");
}

TEST(DateTimeInputTest, TextInputOwnsAndFollowsItsPicker) {
  text::LayoutContext layouts;
  brastel_dom::node::TextInputData input(false);
  // Asking for no picker when there is none is harmless.
  input.configure_date_time_picker(std::nullopt);
  EXPECT_FALSE(input.date_time_picker);
  input.configure_date_time_picker(PickerMode::Date);
  // Kept only to compare addresses and never dereferenced, so it may outlive the picker it points
  // to.
  auto* first = input.date_time_picker.get();
  input.configure_date_time_picker(PickerMode::Date);
  EXPECT_EQ(input.date_time_picker.get(), first);  // one picker
  // Setting the input's text also passes it to the picker, with no separate sync call.
  input.set_text(fonts(), layouts, "2024-05-06");
  EXPECT_EQ(input.date_time_picker->formatted_value(), "2024-05-06");
  input.configure_date_time_picker(PickerMode::DateTime);
  EXPECT_EQ(input.date_time_picker->mode(), PickerMode::DateTime);
  // "2024-05-06" is no date and time: the value is kept and shown in the new form.
  EXPECT_EQ(input.date_time_picker->formatted_value(), "2024-05-06T00:00");
  input.configure_date_time_picker(std::nullopt);
  EXPECT_FALSE(input.date_time_picker);
}

}  // namespace
