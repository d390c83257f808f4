/*
 * Keeps a date and time picker's model in step with an input's text, lays out its popup and turns
 * points into value changes. Text enters through sync_from_text, which parses it into a selected
 * date, a time and a shown month. action_at maps a point to an action; apply_action carries it out
 * and returns the text of a value it set, written by formatted_value. The shown month is separate
 * from the selected date, so paging leaves the value alone. Syncing, mode changes and actions end
 * in refresh_labels, which marks changed labels for layout_labels to lay out again.
 */
#include "brastel_dom/datetime_input/datetime_input.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <vector>

#include "kestrin_common/white_space.h"

namespace brastel_dom::datetime_input {
namespace {

// A decimal number of type T: an optional leading "+", then digits only, the whole text.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  // from_chars does not accept a plus sign, so one is taken off here; a second one fails the digit
  // test below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // This loop also rejects a minus sign, which from_chars would accept for a signed type.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for T is an error, not a wrapped value: "300" as an 8-bit month gives
  // nothing.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "2024--05" gives three parts with an empty middle one, which
// parse_decimal then rejects, and empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool is_leap_year(std::int32_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

constexpr std::array<std::string_view, 12> month_names{"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};

std::string two_digits(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02u", value % 100);
  return buffer;
}

std::string date_text(Date date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year), unsigned(date.month), unsigned(date.day));
  return buffer;
}

std::string time_text(Time time) { return two_digits(time.hour) + ":" + two_digits(time.minute); }

// Label indices.
constexpr std::size_t title_index = 0;
constexpr std::size_t prev_index = 1;
constexpr std::size_t next_index = 2;
// Seven weekday labels take indices 3 to 9 and 42 day cells take 10 to 51, so the plus and minus
// signs start at 52. Moving one index means moving those after it and the bare numbers in
// initial_label_texts.
constexpr std::size_t weekday_index = 3;
constexpr std::size_t day_index = 10;
constexpr std::size_t hour_value_index = 56;
constexpr std::size_t minute_value_index = 57;
constexpr std::size_t done_index = 58;

// The texts the labels start with, in label order (the title and the days are filled in later).
std::array<std::string_view, DateTimePickerData::label_count> initial_label_texts() {
  std::array<std::string_view, DateTimePickerData::label_count> texts{};
  texts[prev_index] = "<";
  texts[next_index] = ">";
  constexpr std::array<std::string_view, 7> weekdays{"S", "M", "T", "W", "T", "F", "S"};
  for (std::size_t i = 0; i < 7; ++i) texts[weekday_index + i] = weekdays[i];
  // These signs are set once; refresh_labels rewrites the title, the days and the two time values
  // alone.
  texts[52] = "-";
  texts[53] = "+";
  texts[54] = "-";
  texts[55] = "+";
  texts[hour_value_index] = "00";
  texts[minute_value_index] = "00";
  texts[done_index] = "Done";
  return texts;
}

}  // namespace

std::uint8_t days_in_month(std::int32_t year, std::uint8_t month) noexcept {
  switch (month) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 4: case 6: case 9: case 11: return 30;
    case 2: return is_leap_year(year) ? 29 : 28;
    // A month outside 1 to 12 has no days, so any day of it fails a range check against this
    // result.
    default: return 0;
  }
}

std::uint8_t first_weekday_of_month(std::int32_t year, std::uint8_t month) noexcept {
  // Sakamoto's method, for the first of the month.
  static constexpr std::array<std::int64_t, 12> offsets{0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so that a leap day affects the months after
  // it. The 64-bit type keeps the subtraction from overflowing at the lowest year.
  const std::int64_t y = month < 3 ? std::int64_t{year} - 1 : std::int64_t{year};
  // The result counts from Sunday as 0. For February 2024, y is 2023 and the sum 2023 + 505 - 20 +
  // 5 + 3 + 1 is 2517, which leaves 4, a Thursday.
  const std::int64_t weekday = (y + y / 4 - y / 100 + y / 400 + offsets[(month - 1) % 12] + 1) % 7;
  // The remainder is negative for a negative sum, so 7 is added to bring it into 0 to 6.
  return static_cast<std::uint8_t>((weekday + 7) % 7);
}

std::optional<Date> parse_date(std::string_view text) {
  const auto parts = split(text, '-');
  if (parts.size() != 3) return std::nullopt;
  const auto year = parse_decimal<std::int32_t>(parts[0]);
  const auto month = parse_decimal<std::uint8_t>(parts[1]);
  const auto day = parse_decimal<std::uint8_t>(parts[2]);
  // The presence tests come first because the range tests dereference the values. "2023-02-29"
  // fails on the last one, as that February has 28 days; digits need no padding, so "2024-5-1"
  // passes.
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
    return std::nullopt;
  }
  return Date{*year, *month, *day};
}

std::optional<Time> parse_time(std::string_view text) {
  // Cuts off a fraction of a second; without a point, find gives npos and the whole text stays.
  // Parts after the minute are not read, so "09:30:15.250" gives 09:30.
  text = text.substr(0, text.find('.'));
  const auto parts = split(text, ':');
  if (parts.size() < 2) return std::nullopt;
  const auto hour = parse_decimal<std::uint8_t>(parts[0]);
  const auto minute = parse_decimal<std::uint8_t>(parts[1]);
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return std::nullopt;
  return Time{*hour, *minute};
}

Date today() {
  using namespace std::chrono;
  // The system clock counts in UTC, so this is the UTC day and can differ from the local date near
  // midnight.
  const auto now = floor<days>(system_clock::now());
  // A clock set before 1970 counts as 1 January 1970.
  const sys_days day = now < sys_days{} ? sys_days{} : now;
  const year_month_day civil{day};
  return Date{static_cast<std::int32_t>(int(civil.year())), static_cast<std::uint8_t>(unsigned(civil.month())),
              static_cast<std::uint8_t>(unsigned(civil.day()))};
}

// --- Labels ---

DateTimePickerLabel DateTimePickerLabel::from_template(std::string_view text, const text::PlainEditor& template_editor) {
  // The label gets its own copy of the template, with its styles and scale, so setting the text
  // leaves the template as it was.
  text::PlainEditor editor = template_editor;
  editor.set_text(text);
  editor.set_width(std::nullopt);
  editor.mark_layout_dirty();
  return DateTimePickerLabel(std::move(editor));
}

void DateTimePickerLabel::restyle_from_template(const text::PlainEditor& template_editor) {
  *this = from_template(std::string(text()), template_editor);
}

void DateTimePickerLabel::set_text(std::string_view text) {
  // Leaving here for equal text keeps the finished layout, so refresh_labels can set every text
  // after each action at little cost.
  if (editor_.text() == text) return;
  editor_.set_text(text);
  editor_.mark_layout_dirty();
}

const pelvar::Layout& DateTimePickerLabel::layout(text::FontContext& fonts, text::LayoutContext& layouts) {
  return editor_.layout(fonts, layouts);
}

// --- Geometry ---

DateTimePickerGeometry DateTimePickerGeometry::for_input(PickerMode mode, float x, float y, float w, float h) {
  DateTimePickerGeometry g;
  const float top = y + h + 6.0f;
  const float popup_width = std::clamp(w, 320.0f, 360.0f);
  const float gx = x + 14.0f;
  // The 40 is two side margins of 14 plus six gaps of 2 between the columns. At the least width of
  // 320 a column is 40 wide, and the last one ends 14 short of the right edge.
  const float cw = (popup_width - 40.0f) / 7.0f;
  const float gy = top + 72.0f;
  g.title = {x + 58.0f, top + 10.0f, x + popup_width - 58.0f, top + 42.0f};
  // The time-only picker leaves both month buttons unset, and action_at relies on that to skip the
  // day cells.
  if (mode != PickerMode::Time) {
    g.prev_month = PickerRect{x + 14.0f, top + 10.0f, x + 46.0f, top + 42.0f};
    g.next_month = PickerRect{x + popup_width - 46.0f, top + 10.0f, x + popup_width - 14.0f, top + 42.0f};
    for (std::size_t c = 0; c < 7; ++c) {
      const float x0 = gx + float(c) * (cw + 2.0f);
      g.weekdays[c] = {x0, top + 50.0f, x0 + cw, top + 68.0f};
    }
    // Six rows of seven hold any month: 31 days starting on a Saturday need 37 cells. Cell 8 falls
    // in column 1 of row 1, 28 below the first row.
    for (std::size_t i = 0; i < 42; ++i) {
      const float x0 = gx + float(i % 7) * (cw + 2.0f);
      const float y0 = gy + float(i / 7) * 28.0f;
      g.days[i] = {x0, y0, x0 + cw, y0 + 26.0f};
    }
  }
  // The day grid ends at gy + 166, so 178 leaves a gap of 12 before the time row or, in date mode,
  // the done button.
  const float time_row = mode == PickerMode::Time ? top + 48.0f : gy + 178.0f;
  if (mode != PickerMode::Date) {
    // The controls span 240 and are centred: in a popup 320 wide they start 40 from its left edge.
    const float tx = x + (popup_width - 240.0f) / 2.0f;
    const auto control = [&](float from, float to) { return PickerRect{tx + from, time_row, tx + to, time_row + 32.0f}; };
    g.hour_down = control(0, 32);
    g.hour_value = control(40, 72);
    g.hour_up = control(80, 112);
    g.minute_down = control(128, 160);
    g.minute_value = control(168, 200);
    g.minute_up = control(208, 240);
  }
  const float done_top = mode == PickerMode::Date ? gy + 178.0f : time_row + 44.0f;
  g.done = {x + popup_width - 84.0f, done_top, x + popup_width - 14.0f, done_top + 30.0f};
  g.popup = {x, top, x + popup_width, done_top + 44.0f};
  return g;
}

std::optional<DateTimePickerAction> DateTimePickerGeometry::action_at(float x, float y) const {
  using Kind = DateTimePickerActionKind;
  const auto in = [x, y](const std::optional<PickerRect>& rect) { return rect && rect->contains(x, y); };
  if (in(prev_month)) return DateTimePickerAction{Kind::PrevMonth};
  if (in(next_month)) return DateTimePickerAction{Kind::NextMonth};
  // Day cells of the time-only picker are empty rectangles at the origin, never a target.
  if (prev_month) {
    for (std::size_t i = 0; i < days.size(); ++i) {
      // The action carries the cell index, not the day of the month. Blank cells are reported too,
      // and apply_action turns them away.
      if (days[i].contains(x, y)) return DateTimePickerAction{Kind::Day, static_cast<std::uint8_t>(i)};
    }
  }
  if (in(hour_down)) return DateTimePickerAction{Kind::HourDown};
  if (in(hour_up)) return DateTimePickerAction{Kind::HourUp};
  if (in(minute_down)) return DateTimePickerAction{Kind::MinuteDown};
  if (in(minute_up)) return DateTimePickerAction{Kind::MinuteUp};
  if (done.contains(x, y)) return DateTimePickerAction{Kind::Done};
  return std::nullopt;
}

// --- Model ---

DateTimePickerData::DateTimePickerData(PickerMode mode, std::string_view text, const text::PlainEditor& template_editor)
    : mode_(mode) {
  const auto texts = initial_label_texts();
  for (std::size_t i = 0; i < label_count; ++i) labels_[i] = DateTimePickerLabel::from_template(texts[i], template_editor);
  // A valid date and month must be in place before the sync, because text that does not parse
  // leaves the state as it finds it. The labels come earlier still, since the sync ends by writing
  // to them.
  load_today();
  sync_from_text(text);
}

void DateTimePickerData::load_today() {
  selected_ = today();
  shown_year_ = selected_.year;
  shown_month_ = selected_.month;
  time_ = Time{};
}

void DateTimePickerData::set_mode(PickerMode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  // The input's text is not parsed again: the date, the time and whether there is a value carry
  // over, and formatted_value writes them in the new mode's form.
  refresh_labels();
}

void DateTimePickerData::sync_from_text(std::string_view text) {
  // Recorded even when the text does not parse.
  synced_text_ = text;
  std::optional<Date> date;
  std::optional<Time> time;
  switch (mode_) {
    case PickerMode::Date:
      date = parse_date(text);
      // The half that a mode's text lacks is filled in, midnight here and today's date for a time,
      // so that one test below serves all modes.
      if (date) time = Time{};
      break;
    case PickerMode::Time:
      time = parse_time(text);
      if (time) date = today();
      break;
    case PickerMode::DateTime:
      if (const std::size_t t = text.find('T'); t != std::string_view::npos) {
        date = parse_date(text.substr(0, t));
        time = parse_time(text.substr(t + 1));
      }
      break;
  }
  // There are three outcomes: a full parse replaces the value and turns the calendar to its month,
  // blank text clears the value and returns to today at 00:00, and other text, such as
  // "2024-13-01", keeps the earlier value and month.
  if (date && time) {
    has_value_ = true;
    selected_ = *date;
    time_ = *time;
    shown_year_ = date->year;
    shown_month_ = date->month;
  } else if (kestrin_common::trim_white_space(text).empty()) {
    has_value_ = false;
    load_today();
  }
  refresh_labels();
}

std::string DateTimePickerData::formatted_value() const {
  if (!has_value_) return {};
  switch (mode_) {
    case PickerMode::Date: return date_text(selected_);
    case PickerMode::Time: return time_text(time_);
    case PickerMode::DateTime: return date_text(selected_) + "T" + time_text(time_);
  }
  return {};
}

std::optional<std::uint8_t> DateTimePickerData::calendar_day_at(std::size_t cell) const {
  const std::size_t first = first_weekday_of_month(shown_year_, shown_month_);
  // This test must precede the subtraction, which is unsigned and would wrap around. February 2024
  // starts at cell 4, so cell 4 is day 1, cell 32 is day 29 and cell 33 is blank.
  if (cell < first) return std::nullopt;
  const std::size_t day = cell - first + 1;
  if (day > days_in_month(shown_year_, shown_month_)) return std::nullopt;
  return static_cast<std::uint8_t>(day);
}

void DateTimePickerData::refresh_labels() {
  labels_[title_index].set_text(std::string(month_names[(shown_month_ - 1) % 12]) + " " + std::to_string(shown_year_));
  for (std::size_t cell = 0; cell < 42; ++cell) {
    const auto day = calendar_day_at(cell);
    labels_[day_index + cell].set_text(day ? std::to_string(*day) : std::string());
  }
  labels_[hour_value_index].set_text(two_digits(time_.hour));
  labels_[minute_value_index].set_text(two_digits(time_.minute));
}

bool DateTimePickerData::styled_like(const text::PlainEditor& template_editor) const {
  // One label can speak for all, since the constructor and restyle_labels_from_template build
  // every label from the same template.
  const text::PlainEditor& label = labels_[0].editor();
  return label.styles() == template_editor.styles() && label.scale() == template_editor.scale();
}

void DateTimePickerData::layout_labels(text::FontContext& fonts, text::LayoutContext& layouts) {
  for (DateTimePickerLabel& label : labels_) {
    if (label.is_layout_stale()) (void)label.layout(fonts, layouts);
  }
}

void DateTimePickerData::restyle_labels_from_template(const text::PlainEditor& template_editor) {
  for (DateTimePickerLabel& label : labels_) label.restyle_from_template(template_editor);
  refresh_labels();
}

void DateTimePickerData::take_value_if_none() {
  if (has_value_) return;
  selected_.year = shown_year_;
  selected_.month = shown_month_;
  // The day carried over may not exist in the shown month: 31 becomes 28 in February 2023. The
  // time is left as it stands.
  selected_.day = std::clamp<std::uint8_t>(selected_.day, 1, days_in_month(shown_year_, shown_month_));
  has_value_ = true;
}

void DateTimePickerData::offset_hour(std::int32_t delta) {
  const std::int32_t total = std::int32_t{time_.hour} + delta;
  // Plain division rounds towards zero, so negative totals are rounded down by hand. A total of -1
  // gives a carry of -1 and hour 23; 24 gives a carry of 1 and hour 0.
  const std::int32_t carry = total >= 0 ? total / 24 : -((-total + 23) / 24);
  time_.hour = static_cast<std::uint8_t>(total - carry * 24);
  // Outside the combined mode the hour just wraps and the date stays put.
  if (mode_ != PickerMode::DateTime) return;
  // Move the selected day by the carry, across months and years.
  std::int64_t days = std::int64_t{selected_.day} + carry;
  // Going back, the month changes first and then lends its length: 1 March 2024 less one day is
  // day 0, which becomes 29 February.
  while (days < 1) {
    if (selected_.month == 1) {
      selected_.month = 12;
      --selected_.year;
    } else {
      --selected_.month;
    }
    days += days_in_month(selected_.year, selected_.month);
  }
  while (days > days_in_month(selected_.year, selected_.month)) {
    // Going forward, the length of the month being left comes off before the month changes: 31
    // January plus one day is 32, which becomes 1 February.
    days -= days_in_month(selected_.year, selected_.month);
    if (selected_.month == 12) {
      selected_.month = 1;
      ++selected_.year;
    } else {
      ++selected_.month;
    }
  }
  selected_.day = static_cast<std::uint8_t>(days);
  // The calendar follows the selected date, so a carry into another month shows that month.
  shown_year_ = selected_.year;
  shown_month_ = selected_.month;
}

std::optional<std::string> DateTimePickerData::apply_action(DateTimePickerAction action) {
  using Kind = DateTimePickerActionKind;
  std::optional<std::string> value;
  switch (action.kind) {
    case Kind::PrevMonth:
      // Paging changes the shown month alone and returns no text, so the input keeps its value.
      if (shown_month_ == 1) {
        shown_month_ = 12;
        --shown_year_;
      } else {
        --shown_month_;
      }
      break;
    case Kind::NextMonth:
      if (shown_month_ == 12) {
        shown_month_ = 1;
        ++shown_year_;
      } else {
        ++shown_month_;
      }
      break;
    case Kind::Day:
      // A blank cell changes nothing and returns no text.
      if (const auto day = calendar_day_at(action.cell)) {
        selected_ = Date{shown_year_, shown_month_, *day};
        has_value_ = true;
        value = formatted_value();
      }
      break;
    case Kind::HourDown:
    case Kind::HourUp:
    case Kind::MinuteDown:
    case Kind::MinuteUp:
      // Must run before the step, so that a picker without a value starts from the month on
      // display and formatted_value has something to write.
      take_value_if_none();
      if (action.kind == Kind::HourDown) {
        offset_hour(-1);
      } else if (action.kind == Kind::HourUp) {
        offset_hour(1);
      } else if (action.kind == Kind::MinuteDown) {
        // Minutes wrap and pass the step on to the hour: in the combined mode, one minute down
        // from 00:00 gives 23:59 on the day before.
        if (time_.minute == 0) {
          time_.minute = 59;
          offset_hour(-1);
        } else {
          --time_.minute;
        }
      } else if (time_.minute == 59) {
        time_.minute = 0;
        offset_hour(1);
      } else {
        ++time_.minute;
      }
      value = formatted_value();
      break;
    case Kind::Done:
      // Closing returns no text, as day picks and time steps have already returned theirs.
      open_ = false;
      break;
  }
  refresh_labels();
  return value;
}

}  // namespace brastel_dom::datetime_input
