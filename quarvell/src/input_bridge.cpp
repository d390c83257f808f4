#include "quarvell/input_bridge.h"

#include <array>
#include <utility>

namespace quarvell::input_bridge {
namespace {

struct KeyEntry {
  std::uint16_t window_code;
  std::int32_t glfw_code;
};

// Single keys; the keypad digits and the function keys are ranges below.
constexpr std::array<KeyEntry, 34> key_table{{
    {64797, 283},  // Print Screen
    {0xFF08, 259}, // Backspace
    {0xFF09, 258}, // Tab
    {0xFF0D, 257}, // Enter
    {0xFF13, 284}, // Pause
    {0xFF14, 281}, // Scroll Lock
    {0xFF1B, 256}, // Escape
    {0xFF50, 268}, // Home
    {0xFF51, 263}, // Left
    {0xFF52, 265}, // Up
    {0xFF53, 262}, // Right
    {0xFF54, 264}, // Down
    {0xFF55, 266}, // Page Up
    {0xFF56, 267}, // Page Down
    {0xFF57, 269}, // End
    {0xFF63, 260}, // Insert
    {0xFF67, 348}, // Menu
    {0xFF7F, 282}, // Num Lock
    {0xFF8D, 335}, // keypad Enter
    {0xFFAA, 332}, // keypad multiply
    {0xFFAB, 334}, // keypad add
    {0xFFAD, 333}, // keypad subtract
    {0xFFAE, 330}, // keypad decimal
    {0xFFAF, 331}, // keypad divide
    {0xFFBD, 336}, // keypad equal
    {0xFFE1, 340}, // left Shift
    {0xFFE2, 344}, // right Shift
    {0xFFE3, 341}, // left Control
    {0xFFE4, 345}, // right Control
    {0xFFE5, 280}, // Caps Lock
    {0xFFE9, 342}, // left Alt
    {0xFFEA, 346}, // right Alt
    {0xFFEB, 343}, // left Super
    {0xFFEC, 347}, // right Super
}};

constexpr std::uint16_t delete_code = 0xFFFF;

}  // namespace

std::optional<std::int32_t> glfw_key_code(std::uint16_t code) {
  // World 1, World 2, the unrecognised key (511, and this window layer's 512), no key at all.
  if (code == 256 || code == 257 || code == 511 || code == 512 || code == 0xFF04) return std::nullopt;
  if (code == delete_code) return 261;
  if (code >= 0xFFB0 && code <= 0xFFB9) return 320 + (code - 0xFFB0);  // keypad 0 to 9
  if (code >= 0xFFBE && code <= 0xFFD6) return 290 + (code - 0xFFBE);  // F1 to F25
  for (const KeyEntry& entry : key_table) {
    if (entry.window_code == code) return entry.glfw_code;
  }
  return code;
}

std::int32_t glfw_modifier_bits(tarnel::event::KeyMods m) {
  return (m.shift ? 1 : 0) | (m.ctrl ? 2 : 0) | (m.alt ? 4 : 0) | (m.logo ? 8 : 0);
}

std::optional<std::int32_t> glfw_button(tarnel::event::MouseButton button) {
  switch (button) {
    case tarnel::event::MouseButton::Left: return 0;
    case tarnel::event::MouseButton::Right: return 1;
    case tarnel::event::MouseButton::Middle: return 2;
    default: return std::nullopt;
  }
}

}  // namespace quarvell::input_bridge
