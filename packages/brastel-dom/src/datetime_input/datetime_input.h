#pragma once

// The popup picker of date, time and date-and-time inputs: its model, its labels, its fixed
// geometry and the value texts of the HTML date ("2024-03-07"), time ("09:05") and local
// date-and-time ("2024-03-07T09:05") inputs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brastel_dom/text/text_engine.h"

namespace brastel_dom::datetime_input {

struct Date {
  std::int32_t year = 1970;
  std::uint8_t month = 1;  // 1-12
  std::uint8_t day = 1;    // 1-31
  friend bool operator==(const Date&, const Date&) = default;
};

struct Time {
  std::uint8_t hour = 0;    // 0-23
  std::uint8_t minute = 0;  // 0-59
  friend bool operator==(const Time&, const Time&) = default;
};

// "YYYY-MM-DD" with digits only in each part (single digits allowed), a real calendar day.
[[nodiscard]] std::optional<Date> parse_date(std::string_view text);
// "HH:MM", with seconds and fractions accepted and ignored.
[[nodiscard]] std::optional<Time> parse_time(std::string_view text);
[[nodiscard]] std::uint8_t days_in_month(std::int32_t year, std::uint8_t month) noexcept;
// 0 = Sunday.
[[nodiscard]] std::uint8_t first_weekday_of_month(std::int32_t year, std::uint8_t month) noexcept;
// The civil date of the system clock (UTC); a clock before 1970 gives 1970-01-01.
[[nodiscard]] Date today();

// What the picker shows.
enum class PickerMode : std::uint8_t { Date = 0, Time = 1, DateTime = 2 };

// One text of the picker, in the input's text style: a copy of the input's editor holding its own
// text. Its layout is made when it is first asked for and again only after its text or style changed.
class DateTimePickerLabel {
 public:
  DateTimePickerLabel() = default;
  [[nodiscard]] static DateTimePickerLabel from_template(std::string_view text, const text::PlainEditor& template_editor);
  void restyle_from_template(const text::PlainEditor& template_editor);

  [[nodiscard]] const std::string& text() const { return editor_.text(); }
  // Changes the text; the same text leaves the layout as it is.
  void set_text(std::string_view text);
  [[nodiscard]] bool is_layout_stale() const { return editor_.is_layout_dirty(); }
  [[nodiscard]] const pelvar::Layout& layout(text::FontContext& fonts, text::LayoutContext& layouts);
  // The layout as it was last made; none while it is stale.
  [[nodiscard]] const pelvar::Layout* current_layout() const { return editor_.try_layout(); }
  [[nodiscard]] const text::PlainEditor& editor() const { return editor_; }

 private:
  explicit DateTimePickerLabel(text::PlainEditor editor) : editor_(std::move(editor)) {}
  text::PlainEditor editor_;
};

enum class DateTimePickerActionKind : std::uint8_t { PrevMonth, NextMonth, Day, HourDown, HourUp, MinuteDown, MinuteUp, Done };

struct DateTimePickerAction {
  DateTimePickerActionKind kind = DateTimePickerActionKind::Done;
  std::uint8_t cell = 0;  // for Day: 0-41
  friend bool operator==(const DateTimePickerAction&, const DateTimePickerAction&) = default;
};

// A rectangle in CSS pixels, edges included.
struct PickerRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] bool contains(float x, float y) const noexcept { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  friend bool operator==(const PickerRect&, const PickerRect&) = default;
};

// Where the popup and its controls sit below an input box.
struct DateTimePickerGeometry {
  std::optional<PickerRect> prev_month;
  std::optional<PickerRect> next_month;
  std::optional<PickerRect> hour_down;
  std::optional<PickerRect> hour_value;
  std::optional<PickerRect> hour_up;
  std::optional<PickerRect> minute_down;
  std::optional<PickerRect> minute_value;
  std::optional<PickerRect> minute_up;
  PickerRect popup;
  PickerRect title;
  std::array<PickerRect, 7> weekdays{};
  std::array<PickerRect, 42> days{};
  PickerRect done;

  // The input's box (x, y, width, height) in the coordinates the geometry is wanted in.
  [[nodiscard]] static DateTimePickerGeometry for_input(PickerMode mode, float x, float y, float width, float height);
  [[nodiscard]] std::optional<DateTimePickerAction> action_at(float x, float y) const;
};

// The picker's model: the selected value, the month on display, the labels.
class DateTimePickerData {
 public:
  static constexpr std::size_t label_count = 59;

  // A closed picker loaded from the input's text; `template_editor` gives the labels their style.
  DateTimePickerData(PickerMode mode, std::string_view text, const text::PlainEditor& template_editor);

  void sync_from_text(std::string_view text);
  // Applies a press on a control; returns the input's new value text when the value changed.
  std::optional<std::string> apply_action(DateTimePickerAction action);
  [[nodiscard]] std::string formatted_value() const;
  void offset_hour(std::int32_t delta);
  // Brings the title, day, hour and minute label texts up to date.
  void refresh_labels();
  void restyle_labels_from_template(const text::PlainEditor& template_editor);
  // Whether the labels carry the style and scale of this template.
  [[nodiscard]] bool styled_like(const text::PlainEditor& template_editor) const;
  // The text of the last `sync_from_text`.
  [[nodiscard]] const std::string& synced_text() const noexcept { return synced_text_; }
  // Lays out every label whose layout is stale, so that painting finds them current.
  void layout_labels(text::FontContext& fonts, text::LayoutContext& layouts);
  // The day number a cell of the shown month's grid shows, if any.
  [[nodiscard]] std::optional<std::uint8_t> calendar_day_at(std::size_t cell) const;
  void set_mode(PickerMode mode);

  [[nodiscard]] PickerMode mode() const noexcept { return mode_; }
  [[nodiscard]] bool is_open() const noexcept { return open_; }
  void set_open(bool open) noexcept { open_ = open; }
  [[nodiscard]] bool has_value() const noexcept { return has_value_; }
  [[nodiscard]] Date selected_date() const noexcept { return selected_; }
  [[nodiscard]] Time time() const noexcept { return time_; }
  [[nodiscard]] std::int32_t shown_year() const noexcept { return shown_year_; }
  [[nodiscard]] std::uint8_t shown_month() const noexcept { return shown_month_; }

  // The labels in their fixed order: title, previous, next, 7 weekdays, 42 days, hour down, hour
  // up, minute down, minute up, hour value, minute value, done.
  [[nodiscard]] std::array<DateTimePickerLabel, label_count>& labels() noexcept { return labels_; }
  [[nodiscard]] const std::array<DateTimePickerLabel, label_count>& labels() const noexcept { return labels_; }
  [[nodiscard]] DateTimePickerLabel& title_label() noexcept { return labels_[0]; }
  [[nodiscard]] DateTimePickerLabel& day_label(std::size_t cell) noexcept { return labels_[10 + cell]; }
  [[nodiscard]] DateTimePickerLabel& hour_value_label() noexcept { return labels_[56]; }
  [[nodiscard]] DateTimePickerLabel& minute_value_label() noexcept { return labels_[57]; }

 private:
  void take_value_if_none();
  void load_today();

  std::array<DateTimePickerLabel, label_count> labels_;
  std::string synced_text_;
  Date selected_;
  Time time_;
  std::int32_t shown_year_ = 1970;
  std::uint8_t shown_month_ = 1;
  PickerMode mode_ = PickerMode::Date;
  bool open_ = false;
  bool has_value_ = false;
};

}  // namespace brastel_dom::datetime_input
