#pragma once

// Window input as the document receives it: modifiers, pointer buttons and key events with the
// W3C UI Events key and code values.

#include <cstdint>
#include <string_view>

#include "brastel_traits/events.h"
#include "tarnel/event.h"

namespace brastel_shell_tarnel::convert_events {

namespace dom = brastel_traits::events;

// shift → Shift, ctrl → Control, alt → Alt, logo → Meta; no other bit.
[[nodiscard]] dom::Modifiers convert_modifiers(tarnel::event::KeyMods mods) noexcept;

// A window button as the document numbers it: the changed button (0 main, 1 auxiliary,
// 2 secondary) and its bit among the held buttons (1 primary, 2 secondary, 4 auxiliary). A button
// the window cannot name counts as the main one.
struct DocumentButton {
  std::uint8_t button = 0;
  std::uint8_t held_bit = 1;
  friend constexpr bool operator==(DocumentButton, DocumentButton) = default;
};
[[nodiscard]] DocumentButton convert_button(tarnel::event::MouseButton button) noexcept;

// The document's key event for a window key code: key and code values, location, the converted
// modifiers, the state and the repeat flag; never composing, no text (typed text arrives as an IME
// commit). Shift never changes the key value.
[[nodiscard]] dom::BrastelKeyEvent create_key_event(std::uint16_t key_code, tarnel::event::KeyMods mods,
                                                    dom::KeyState state, bool repeat);

// Whether text typed with these modifiers is text for the document: not empty, no ctrl or logo
// held, and no control character (U+0000 to U+001F, U+007F to U+009F).
[[nodiscard]] bool is_typed_text(std::string_view text, tarnel::event::KeyMods mods);

}  // namespace brastel_shell_tarnel::convert_events
