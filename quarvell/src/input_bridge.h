#pragma once

// Window key codes as the GLFW key codes and modifier bits that guests understand.

#include <cstdint>
#include <optional>

#include "tarnel/event.h"

namespace quarvell::input_bridge {

// The GLFW code of a window key code; nothing for keys a guest is not told about. Codes without
// an entry (the printable keys 32 to 96 among them) pass unchanged.
[[nodiscard]] std::optional<std::int32_t> glfw_key_code(std::uint16_t window_code);

// GLFW modifier bits: shift 1, control 2, alt (Option) 4, super (Command) 8.
[[nodiscard]] std::int32_t glfw_modifier_bits(tarnel::event::KeyMods modifiers);

// The GLFW button of a window button (left 0, right 1, middle 2); nothing for an unnamed one.
[[nodiscard]] std::optional<std::int32_t> glfw_button(tarnel::event::MouseButton button);

}  // namespace quarvell::input_bridge
