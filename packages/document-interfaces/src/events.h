#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brastel_traits/key_values.h"
#include "brastel_traits/net.h"
#include "brastel_traits/node_id.h"
#include "brastel_traits/shell.h"

namespace brastel_traits::events {

// Keyboard modifiers held during an input event.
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

struct BrastelPointerId {
  enum class Kind : std::uint8_t { Mouse, Pen, Finger };
  Kind kind = Kind::Mouse;
  std::uint64_t finger_id = 0;  // only for Finger
  friend bool operator==(const BrastelPointerId&, const BrastelPointerId&) = default;
};

struct PointerDetails {
  double pressure = 0.0;
  float tangential_pressure = 0.0f;
  std::uint16_t twist = 0;
  std::int8_t tilt_x = 0;
  std::int8_t tilt_y = 0;
  double altitude_angle = 0.0;
  double azimuth_angle = 0.0;
  friend bool operator==(const PointerDetails&, const PointerDetails&) = default;
};

// Buttons: the one that changed is 0 main, 1 auxiliary, 2 secondary (3, 4 the fourth and fifth);
// `buttons` holds 1 primary, 2 secondary, 4 auxiliary.
struct BrastelPointerEvent {
  BrastelPointerId id;
  float page_x = 0.0f, page_y = 0.0f;      // document coordinates, CSS px
  float screen_x = 0.0f, screen_y = 0.0f;
  float client_x = 0.0f, client_y = 0.0f;  // viewport coordinates
  PointerDetails details;
  Modifiers modifiers;
  bool is_primary = true;
  std::uint8_t button = 0;
  std::uint8_t buttons = 0;
  friend bool operator==(const BrastelPointerEvent&, const BrastelPointerEvent&) = default;
};

struct BrastelWheelDelta {
  enum class Kind : std::uint8_t { Lines, Pixels };
  Kind kind = Kind::Pixels;
  double dx = 0.0, dy = 0.0;
  friend bool operator==(const BrastelWheelDelta&, const BrastelWheelDelta&) = default;
};

struct BrastelWheelEvent {
  BrastelWheelDelta delta;
  float page_x = 0.0f, page_y = 0.0f;
  float screen_x = 0.0f, screen_y = 0.0f;
  float client_x = 0.0f, client_y = 0.0f;
  Modifiers modifiers;
  std::uint8_t buttons = 0;
  friend bool operator==(const BrastelWheelEvent&, const BrastelWheelEvent&) = default;
};

#define BRASTEL_ENUM_ENTRY(name) name,
enum class NamedKey : std::uint16_t { BRASTEL_NAMED_KEYS(BRASTEL_ENUM_ENTRY) };
enum class Code : std::uint16_t { BRASTEL_KEY_CODES(BRASTEL_ENUM_ENTRY) };
#undef BRASTEL_ENUM_ENTRY

// The UI Events name of a named key or a code ("ArrowLeft", "KeyA"), and back.
[[nodiscard]] std::string_view named_key_name(NamedKey key) noexcept;
[[nodiscard]] std::optional<NamedKey> named_key_from_name(std::string_view name) noexcept;
[[nodiscard]] std::string_view code_name(Code code) noexcept;
[[nodiscard]] std::optional<Code> code_from_name(std::string_view name) noexcept;

// A logical key: the text a printable key produces, or a named key.
struct Key {
  std::variant<std::string, NamedKey> value = NamedKey::Unidentified;

  [[nodiscard]] static Key character(std::string text) { return Key{std::move(text)}; }
  [[nodiscard]] static Key named(NamedKey key) { return Key{key}; }
  [[nodiscard]] const std::string* as_character() const noexcept { return std::get_if<std::string>(&value); }
  [[nodiscard]] std::optional<NamedKey> as_named() const noexcept {
    if (const auto* named_key = std::get_if<NamedKey>(&value)) return *named_key;
    return std::nullopt;
  }
  friend bool operator==(const Key&, const Key&) = default;
};

enum class KeyLocation : std::uint8_t { Standard, Left, Right, Numpad };
enum class KeyState : std::uint8_t { Pressed, Released };

struct BrastelKeyEvent {
  Key key;
  Code code = Code::Unidentified;
  KeyLocation location = KeyLocation::Standard;
  Modifiers modifiers;
  bool is_auto_repeating = false;
  bool is_composing = false;
  KeyState state = KeyState::Pressed;
  std::optional<std::string> text;
  friend bool operator==(const BrastelKeyEvent&, const BrastelKeyEvent&) = default;
};

// Input-method events. Offsets are bytes of UTF-8 text.
namespace ime {
struct Enabled { friend bool operator==(const Enabled&, const Enabled&) = default; };
struct Preedit {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;  // start and end byte offsets into `text`
  friend bool operator==(const Preedit&, const Preedit&) = default;
};
struct Commit { std::string text; friend bool operator==(const Commit&, const Commit&) = default; };
struct DeleteSurrounding {
  std::size_t before_bytes = 0;
  std::size_t after_bytes = 0;
  friend bool operator==(const DeleteSurrounding&, const DeleteSurrounding&) = default;
};
struct Disabled { friend bool operator==(const Disabled&, const Disabled&) = default; };
}  // namespace ime
using BrastelImeEvent = std::variant<ime::Enabled, ime::Preedit, ime::Commit, ime::DeleteSurrounding, ime::Disabled>;

// Window-level input for a document, in the order of the host's tags.
namespace ui {
struct PointerMove { BrastelPointerEvent event; };
struct PointerUp { BrastelPointerEvent event; };
struct PointerDown { BrastelPointerEvent event; };
struct Wheel { BrastelWheelEvent event; };
struct KeyUp { BrastelKeyEvent event; };
struct KeyDown { BrastelKeyEvent event; };
struct Ime { BrastelImeEvent event; };
struct AppleStandardKeybinding { std::string command; };  // such as "moveWordLeft:"
struct FileDrop {
  NodeId node;  // the file input
  std::vector<shell::FileDialogFile> files;
};
// The keyboard focus went to something the host shows beside the document (a press in an embedded
// application's area): the focused element loses it, as when a press lands on nothing focusable.
struct FocusLost {};
// The pointer rests at the record's position while what lies under it has moved (a scroll): the
// hover follows, with the boundary events a move to that position gives, and no move event.
struct HoverRefresh { BrastelPointerEvent event; };
// The pointer went from the document to something the host shows beside it (an embedded
// application's area): nothing stays hovered, with the boundary events of leaving; the record
// carries the pointer's last position in the document.
struct PointerLeft { BrastelPointerEvent event; };
}  // namespace ui
using UiEvent = std::variant<ui::PointerMove, ui::PointerUp, ui::PointerDown, ui::Wheel, ui::KeyUp, ui::KeyDown,
                             ui::Ime, ui::AppleStandardKeybinding, ui::FileDrop, ui::FocusLost, ui::HoverRefresh,
                             ui::PointerLeft>;

// The document event kinds, in tag order.
enum class DomEventKind : std::uint8_t {
  PointerMove, PointerDown, PointerUp, PointerEnter, PointerLeave, PointerOver, PointerOut,
  MouseMove, MouseDown, MouseUp, MouseEnter, MouseLeave, MouseOver, MouseOut,
  Scroll, Wheel, Click, ContextMenu, DoubleClick, KeyPress, KeyDown, KeyUp, Input, Composition,
  Focus, Blur, FocusIn, FocusOut, AppleKeyBinding, Submit,
};
inline constexpr std::size_t dom_event_kind_count = 30;

// The lower-case name of a kind ("pointermove", ..., "submit").
[[nodiscard]] std::string_view dom_event_kind_name(DomEventKind kind) noexcept;
// A listener name: every leading "on" is removed, then the rest must be one of the names exactly.
[[nodiscard]] std::optional<DomEventKind> dom_event_kind_from_str(std::string_view text) noexcept;
[[nodiscard]] bool dom_event_kind_bubbles(DomEventKind kind) noexcept;
[[nodiscard]] bool dom_event_kind_cancelable(DomEventKind kind) noexcept;

// The scrolled node's new offsets and extents (CSS px).
struct BrastelScrollEvent {
  double scroll_top = 0.0;
  double scroll_left = 0.0;
  std::int32_t scroll_width = 0;   // the largest scroll offset in x
  std::int32_t scroll_height = 0;  // the largest scroll offset in y
  std::int32_t client_width = 0;
  std::int32_t client_height = 0;
  friend bool operator==(const BrastelScrollEvent&, const BrastelScrollEvent&) = default;
};

struct BrastelInputEvent {
  std::string value;  // the control's whole value
  std::vector<shell::FileDialogFile> files;
};

// A document event's kind and payload. Each factory accepts only the kinds its payload belongs to
// (a mismatch is a broken invariant).
class DomEventData {
 public:
  using Payload = std::variant<std::monostate, BrastelPointerEvent, BrastelScrollEvent, BrastelWheelEvent,
                               BrastelKeyEvent, BrastelInputEvent, BrastelImeEvent, std::string, net::FormData>;

  [[nodiscard]] static DomEventData pointer(DomEventKind kind, BrastelPointerEvent event);  // pointer*, mouse*, click, contextmenu, dblclick
  [[nodiscard]] static DomEventData scroll(BrastelScrollEvent event);
  [[nodiscard]] static DomEventData wheel(BrastelWheelEvent event);
  [[nodiscard]] static DomEventData key(DomEventKind kind, BrastelKeyEvent event);  // keypress, keydown, keyup
  [[nodiscard]] static DomEventData input(BrastelInputEvent event);
  [[nodiscard]] static DomEventData composition(BrastelImeEvent event);
  [[nodiscard]] static DomEventData focus_change(DomEventKind kind);  // focus, blur, focusin, focusout
  [[nodiscard]] static DomEventData apple_key_binding(std::string command);
  [[nodiscard]] static DomEventData submit(net::FormData entries);

  [[nodiscard]] DomEventKind kind() const noexcept { return kind_; }
  [[nodiscard]] const Payload& payload() const noexcept { return payload_; }
  [[nodiscard]] Payload& payload() noexcept { return payload_; }
  template <typename T>
  [[nodiscard]] const T* get_if() const noexcept { return std::get_if<T>(&payload_); }

 private:
  DomEventData(DomEventKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  DomEventKind kind_;
  Payload payload_;
};

struct DomEvent {
  NodeId target;
  DomEventData data;
  bool bubbles;
  bool cancelable;

  // The flags follow from the kind.
  DomEvent(NodeId event_target, DomEventData event_data)
      : target(event_target),
        data(std::move(event_data)),
        bubbles(dom_event_kind_bubbles(data.kind())),
        cancelable(dom_event_kind_cancelable(data.kind())) {}

  [[nodiscard]] std::string_view name() const noexcept { return dom_event_kind_name(data.kind()); }
};

}  // namespace brastel_traits::events
