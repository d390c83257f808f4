/*
 * Translates keysyms into the layer's key numbers and modifier keys by pure lookup, with no state
 * and no X connection. Ordinary keys go through `key_code_from_keysym`, which folds letter case
 * and keypad navigation before it consults a sorted table. Modifier keys take two steps, from
 * keysym to `ModifierKey` and from there to a key code, so that a caller can track left and right
 * keys by index in between.
 */
#include "tarnel/x11/key_map.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>

namespace tarnel::native::x11 {
namespace {

using event::KeyCode;

// Keys other than letters whose number is their keysym (digits and punctuation are ASCII).
constexpr std::array known_keys = [] {
  // A keysym in this table is cast straight to `KeyCode`, so an entry belongs here only if the
  // enum uses the same number for that key.
  auto keys = std::to_array<std::uint32_t>({
      XK_space, XK_apostrophe, XK_comma, XK_minus, XK_period, XK_slash, XK_0, XK_1, XK_2, XK_3, XK_4,
      XK_5, XK_6, XK_7, XK_8, XK_9, XK_semicolon, XK_equal, XK_bracketleft, XK_backslash,
      XK_bracketright, XK_grave,
      // editing and navigation
      XK_Return, XK_Tab, XK_BackSpace, XK_Escape, XK_Caps_Lock, XK_Insert, XK_Home, XK_Prior,
      XK_Delete, XK_End, XK_Next, XK_Left, XK_Right, XK_Down, XK_Up,
      // function keys
      XK_F1, XK_F2, XK_F3, XK_F4, XK_F5, XK_F6, XK_F7, XK_F8, XK_F9, XK_F10, XK_F11, XK_F12,
      // keypad
      XK_KP_Decimal, XK_KP_Multiply, XK_KP_Add, XK_Num_Lock, XK_KP_Divide, XK_KP_Enter,
      XK_KP_Subtract, XK_KP_Equal, XK_KP_0, XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5, XK_KP_6,
      XK_KP_7, XK_KP_8, XK_KP_9});
  // The entries are grouped for reading, not by value; `binary_search` needs them in ascending
  // order. The sort runs at compile time.
  std::ranges::sort(keys);
  return keys;
}();

// The keypad's navigation keysyms (Num Lock off) name the same keys as its digits.
std::uint32_t keypad_digit(std::uint32_t keysym) {
  // Without this a key pressed with Num Lock off and released with it on would report two
  // different codes. `XK_KP_End` and `XK_KP_1` both come out as `XK_KP_1`; other keysyms pass
  // unchanged.
  switch (keysym) {
    case XK_KP_Insert: return XK_KP_0;
    case XK_KP_End: return XK_KP_1;
    case XK_KP_Down: return XK_KP_2;
    case XK_KP_Next: return XK_KP_3;
    case XK_KP_Left: return XK_KP_4;
    case XK_KP_Begin: return XK_KP_5;
    case XK_KP_Right: return XK_KP_6;
    case XK_KP_Home: return XK_KP_7;
    case XK_KP_Up: return XK_KP_8;
    case XK_KP_Prior: return XK_KP_9;
    case XK_KP_Delete: return XK_KP_Decimal;
    default: return keysym;
  }
}

}  // namespace

KeyCode key_code_from_keysym(std::uint32_t keysym) {
  // Letters are numbered by their capitals: `XK_a` is 0x61, so 0x61 - 0x61 + 0x41 gives 0x41, the
  // same as `XK_A`.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<KeyCode>(keysym - XK_a + 'A');
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<KeyCode>(keysym);
  // Taken from the enum by name instead of being cast, so it stays out of the table.
  if (keysym == XK_Print) return KeyCode::PrintScreen;
  keysym = keypad_digit(keysym);
  // The table test guards the cast: a keysym outside it becomes `Unknown`, never a number the enum
  // lacks.
  if (std::ranges::binary_search(known_keys, keysym)) return static_cast<KeyCode>(keysym);
  return KeyCode::Unknown;
}

// Caps Lock and Num Lock give nothing here; they are ordinary keys in the table above.
std::optional<ModifierKey> modifier_key_from_keysym(std::uint32_t keysym) {
  switch (keysym) {
    case XK_Shift_L: return ModifierKey::LeftShift;
    case XK_Shift_R: return ModifierKey::RightShift;
    case XK_Control_L: return ModifierKey::LeftControl;
    case XK_Control_R: return ModifierKey::RightControl;
    case XK_Alt_L: return ModifierKey::LeftAlt;
    case XK_Alt_R:
    // Layouts with AltGr put this keysym on the right Alt key, so both names lead to one modifier.
    case XK_ISO_Level3_Shift: return ModifierKey::RightAlt;
    case XK_Super_L: return ModifierKey::LeftSuper;
    case XK_Super_R: return ModifierKey::RightSuper;
    default: return std::nullopt;
  }
}

KeyCode key_code_of(ModifierKey key) {
  // Indexed by the enum's value, so the order must match `ModifierKey`; a swapped pair would
  // report the wrong side or key without any compile error.
  static constexpr std::array<KeyCode, modifier_key_count> codes{
      KeyCode::LeftShift, KeyCode::RightShift, KeyCode::LeftControl, KeyCode::RightControl,
      KeyCode::LeftAlt,   KeyCode::RightAlt,   KeyCode::LeftSuper,   KeyCode::RightSuper};
  return codes[static_cast<std::size_t>(key)];
}

}  // namespace tarnel::native::x11
