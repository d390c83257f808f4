#pragma once

// Key numbers of X11 keys. Kept free of X11 headers so tests can use it.

#include <cstdint>
#include <optional>

#include "tarnel/event.h"

namespace tarnel::native::x11 {

// The key of a keysym taken at the key's first level (unshifted). Keypad keys keep their number
// whatever the Num Lock state. Keys outside the layer's key set, modifier keys among them, give
// `Unknown`.
[[nodiscard]] event::KeyCode key_code_from_keysym(std::uint32_t keysym);

// The eight modifier keys the layer reports, in the order left shift, right shift, left control,
// right control, left Option, right Option, left Command, right Command.
enum class ModifierKey : std::uint8_t {
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt, LeftSuper, RightSuper
};
inline constexpr int modifier_key_count = 8;

// The modifier key of a keysym (Alt is Option, Super is Command; AltGr is the right Option key).
[[nodiscard]] std::optional<ModifierKey> modifier_key_from_keysym(std::uint32_t keysym);
[[nodiscard]] event::KeyCode key_code_of(ModifierKey key);

}  // namespace tarnel::native::x11
