#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zembra::events {

// Positions and sizes are CSS pixels.
struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Keyboard modifiers held during an event, as a bit set.
struct Modifiers {
  static constexpr std::uint32_t Alt = 0x1;
  static constexpr std::uint32_t Control = 0x8;
  static constexpr std::uint32_t Meta = 0x40;
  static constexpr std::uint32_t Shift = 0x200;
  static constexpr std::uint32_t Super = 0x2000;

  std::uint32_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint32_t flags) const noexcept { return (bits & flags) == flags; }
  friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

enum class MouseButton : std::uint8_t { Primary, Secondary, Auxiliary, Fourth, Fifth };

// The buttons held during a pointer event.
struct MouseButtonSet {
  std::uint8_t bits = 0;  // bit n set: MouseButton n is held

  [[nodiscard]] constexpr bool contains(MouseButton button) const noexcept {
    return (bits >> static_cast<unsigned>(button)) & 1U;
  }
  friend constexpr bool operator==(MouseButtonSet, MouseButtonSet) = default;
};

// The DOM `buttons` bit set (1 primary, 2 secondary, 4 auxiliary, 8 fourth, 16 fifth); bits above
// the five low ones are ignored.
[[nodiscard]] constexpr MouseButtonSet decode_mouse_button_set(std::uint16_t dom_buttons) noexcept {
  return MouseButtonSet{static_cast<std::uint8_t>(dom_buttons & 0x1F)};
}

// Base of every typed event payload; downcast with as<T>() to reach the platform's own type.
class EventData {
 public:
  virtual ~EventData() = default;

  template <class T>
  [[nodiscard]] const T* as() const noexcept {
    return dynamic_cast<const T*>(this);
  }
};

// Where a pointer event happened, which modifiers and buttons were held, and which button changed.
class PointerInteraction {
 public:
  virtual ~PointerInteraction() = default;
  [[nodiscard]] virtual Point client_coordinates() const = 0;
  [[nodiscard]] virtual Point page_coordinates() const = 0;
  [[nodiscard]] virtual Point screen_coordinates() const = 0;
  [[nodiscard]] virtual Point element_coordinates() const = 0;
  [[nodiscard]] virtual Modifiers modifiers() const = 0;
  [[nodiscard]] virtual MouseButtonSet held_buttons() const = 0;
  [[nodiscard]] virtual std::optional<MouseButton> trigger_button() const = 0;
};

// click, contextmenu, dblclick and the mouse* events.
class MouseData : public EventData, public PointerInteraction {};

// The pointer* events: a mouse event with the pointer's own properties.
class PointerData : public MouseData {
 public:
  [[nodiscard]] virtual std::int32_t pointer_id() const = 0;
  [[nodiscard]] virtual double width() const = 0;
  [[nodiscard]] virtual double height() const = 0;
  [[nodiscard]] virtual float pressure() const = 0;
  [[nodiscard]] virtual float tangential_pressure() const = 0;
  [[nodiscard]] virtual std::int8_t tilt_x() const = 0;
  [[nodiscard]] virtual std::int8_t tilt_y() const = 0;
  [[nodiscard]] virtual std::uint16_t twist() const = 0;
  // "mouse", "pen" or "touch".
  [[nodiscard]] virtual std::string pointer_type() const = 0;
  [[nodiscard]] virtual bool is_primary() const = 0;
};

struct WheelDelta {
  enum class Mode : std::uint8_t { Pixels, Lines, Pages };
  Mode mode = Mode::Pixels;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  friend bool operator==(const WheelDelta&, const WheelDelta&) = default;
};

class WheelData : public EventData, public PointerInteraction {
 public:
  [[nodiscard]] virtual WheelDelta delta() const = 0;
};

class ScrollData : public EventData {
 public:
  [[nodiscard]] virtual double scroll_top() const = 0;
  [[nodiscard]] virtual double scroll_left() const = 0;
  [[nodiscard]] virtual std::int32_t scroll_width() const = 0;
  [[nodiscard]] virtual std::int32_t scroll_height() const = 0;
  [[nodiscard]] virtual std::int32_t client_width() const = 0;
  [[nodiscard]] virtual std::int32_t client_height() const = 0;
};

// A logical key (UI Events `key` value): the text a printable key produces, or a named key such as
// "Enter" or "ArrowLeft".
struct Key {
  enum class Kind : std::uint8_t { Character, Named };
  Kind kind = Kind::Named;
  std::string value = "Unidentified";

  [[nodiscard]] static Key character(std::string text) { return Key{Kind::Character, std::move(text)}; }
  [[nodiscard]] static Key named(std::string name) { return Key{Kind::Named, std::move(name)}; }
  // Whether this is the named key `name` ("Enter", "Escape", ...).
  [[nodiscard]] bool is(std::string_view name) const noexcept { return kind == Kind::Named && value == name; }
  friend bool operator==(const Key&, const Key&) = default;
};

// A physical key (UI Events `code` value such as "KeyA").
struct Code {
  std::string name = "Unidentified";
  friend bool operator==(const Code&, const Code&) = default;
};

enum class KeyLocation : std::uint8_t { Standard, Left, Right, Numpad };

class KeyboardData : public EventData {
 public:
  [[nodiscard]] virtual Key key() const = 0;
  [[nodiscard]] virtual Code code() const = 0;
  [[nodiscard]] virtual KeyLocation location() const = 0;
  [[nodiscard]] virtual Modifiers modifiers() const = 0;
  [[nodiscard]] virtual bool is_auto_repeating() const = 0;
  [[nodiscard]] virtual bool is_composing() const = 0;
};

// focus, blur, focusin, focusout carry nothing beyond the event itself.
class FocusData : public EventData {};

// Event families the document does not produce yet. They have converter slots so that a listener of
// such a name can be declared; their payloads carry nothing so far.
class AnimationData : public EventData {};
class CancelData : public EventData {};
class ClipboardData : public EventData {};
class CompositionData : public EventData {};
class DragData : public EventData {};
class ImageData : public EventData {};
class MediaData : public EventData {};
class ResizeData : public EventData {};
class SelectionData : public EventData {};
class ToggleData : public EventData {};
class TouchData : public EventData {};
class TransitionData : public EventData {};
class VisibleData : public EventData {};

}  // namespace zembra::events
