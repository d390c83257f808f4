/*
 * Wraps each document record by value behind the framework's accessors, so a payload does not
 * depend on the lifetime of the event it came from. Pointer and wheel payloads share one template
 * for positions, modifiers and buttons, and add their own accessors on top. Most accessors simply
 * read the stored record; those that need a translation are defined in the source file. The
 * objects offer no setters, which is what lets several elements share one.
 */
#pragma once

// The payloads that the event bridge hands the framework: copies of the document event's payload,
// made once per document event and shared by every element it reaches. Each answers the framework's
// accessor interface for its family of events.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brastel_traits/events.h"
#include "brastel_traits/shell.h"
#include "zembra/events/event_data.h"
#include "zembra/events/form.h"

namespace zembra_native_dom::events {

namespace zev = zembra::events;
namespace dom = brastel_traits::events;

// Where a pointer or wheel record happened and which modifiers and buttons were held; the element
// coordinates are not known to the document and are (0, 0).
template <class Base, class Record>
class PointerInteractionOf : public Base {
 public:
  // Base must be default constructible, and Record must have the coordinate, modifiers and buttons
  // members read below. A record that lacks one fails to compile when the class is instantiated.
  explicit PointerInteractionOf(Record record) : record_(std::move(record)) {}
  [[nodiscard]] const Record& record() const noexcept { return record_; }

  [[nodiscard]] zev::Point client_coordinates() const override { return {record_.client_x, record_.client_y}; }
  [[nodiscard]] zev::Point page_coordinates() const override { return {record_.page_x, record_.page_y}; }
  [[nodiscard]] zev::Point screen_coordinates() const override { return {record_.screen_x, record_.screen_y}; }
  [[nodiscard]] zev::Point element_coordinates() const override { return {}; }
  // The bits are passed on without translation, so the document and the framework must number the
  // modifiers alike.
  [[nodiscard]] zev::Modifiers modifiers() const override { return {record_.modifiers.bits}; }
  // Unlike the modifiers, the held buttons go through the framework's decoder, which turns the
  // record's mask into a set.
  [[nodiscard]] zev::MouseButtonSet held_buttons() const override { return zev::decode_mouse_button_set(record_.buttons); }

 protected:
  // Protected, so that the derived payloads can read the fields that only their kind of record
  // has.
  Record record_;
};

// pointer*, mouse*, click, contextmenu and dblclick.
class NativePointerData final : public PointerInteractionOf<zev::PointerData, dom::BrastelPointerEvent> {
 public:
  using PointerInteractionOf::PointerInteractionOf;

  // Empty when the record's button number is outside 0 to 4.
  [[nodiscard]] std::optional<zev::MouseButton> trigger_button() const override;
  [[nodiscard]] std::int32_t pointer_id() const override;
  // The contact size is a constant 1 x 1 for every pointer kind and is not taken from the record.
  [[nodiscard]] double width() const override { return 1.0; }
  [[nodiscard]] double height() const override { return 1.0; }
  // The framework's interface uses float here, so the record's value is narrowed.
  [[nodiscard]] float pressure() const override { return static_cast<float>(record_.details.pressure); }
  [[nodiscard]] float tangential_pressure() const override { return record_.details.tangential_pressure; }
  [[nodiscard]] std::int8_t tilt_x() const override { return record_.details.tilt_x; }
  [[nodiscard]] std::int8_t tilt_y() const override { return record_.details.tilt_y; }
  [[nodiscard]] std::uint16_t twist() const override { return record_.details.twist; }
  [[nodiscard]] std::string pointer_type() const override;
  [[nodiscard]] bool is_primary() const override { return record_.is_primary; }
};

// Shares the positions and held buttons with pointer payloads, but the amount scrolled comes from
// a record of its own kind.
class NativeWheelData final : public PointerInteractionOf<zev::WheelData, dom::BrastelWheelEvent> {
 public:
  using PointerInteractionOf::PointerInteractionOf;

  // Turning a wheel changes no button, so there is none to report; buttons held meanwhile still
  // show in held_buttons().
  [[nodiscard]] std::optional<zev::MouseButton> trigger_button() const override { return std::nullopt; }
  [[nodiscard]] zev::WheelDelta delta() const override;
};

// A snapshot of the scroll state: later scrolling does not alter the values in a payload already
// made. Offsets are doubles and can be fractional, while the extents are whole numbers.
class NativeScrollData final : public zev::ScrollData {
 public:
  explicit NativeScrollData(dom::BrastelScrollEvent record) : record_(record) {}

  [[nodiscard]] double scroll_top() const override { return record_.scroll_top; }
  [[nodiscard]] double scroll_left() const override { return record_.scroll_left; }
  [[nodiscard]] std::int32_t scroll_width() const override { return record_.scroll_width; }
  [[nodiscard]] std::int32_t scroll_height() const override { return record_.scroll_height; }
  [[nodiscard]] std::int32_t client_width() const override { return record_.client_width; }
  [[nodiscard]] std::int32_t client_height() const override { return record_.client_height; }

 private:
  dom::BrastelScrollEvent record_;
};

// Keeps the whole key event. key() tells a character from a named key, whereas code() turns the
// event's code into its name.
class BrastelKeyboardData final : public zev::KeyboardData {
 public:
  explicit BrastelKeyboardData(dom::BrastelKeyEvent event) : event_(std::move(event)) {}

  [[nodiscard]] zev::Key key() const override;
  // The name is copied into a string that the returned Code owns.
  [[nodiscard]] zev::Code code() const override { return zev::Code{std::string(dom::code_name(event_.code))}; }
  [[nodiscard]] zev::KeyLocation location() const override;
  [[nodiscard]] zev::Modifiers modifiers() const override { return {event_.modifiers.bits}; }
  [[nodiscard]] bool is_auto_repeating() const override { return event_.is_auto_repeating; }
  [[nodiscard]] bool is_composing() const override { return event_.is_composing; }

 private:
  dom::BrastelKeyEvent event_;
};

// input and submit: a control's value, a form's submitted entries and a file input's chosen files.
class NativeFormData final : public zev::FormData {
 public:
  // Takes its three parts by value and moves them in, so a caller that passes temporaries pays for
  // no copy.
  NativeFormData(std::string value, std::vector<std::pair<std::string, zev::FormValue>> values,
                 std::vector<brastel_traits::shell::FileDialogFile> files)
      : value_(std::move(value)), values_(std::move(values)), files_(std::move(files)) {}

  [[nodiscard]] std::string value() const override { return value_; }
  // Returns a copy of the entries in their stored order. They are a list of pairs and not a map,
  // so a name may occur more than once.
  [[nodiscard]] std::vector<std::pair<std::string, zev::FormValue>> values() const override { return values_; }
  // A constant; no validation result is stored here.
  [[nodiscard]] bool valid() const override { return true; }
  [[nodiscard]] std::vector<zev::FileData> files() const override;

 private:
  std::string value_;
  std::vector<std::pair<std::string, zev::FormValue>> values_;
  std::vector<brastel_traits::shell::FileDialogFile> files_;
};

// Adds nothing to the base, as the document passes no details with a focus event. The converter
// therefore builds a new one without reading the payload.
class NativeFocusData final : public zev::FocusData {};

}  // namespace zembra_native_dom::events
