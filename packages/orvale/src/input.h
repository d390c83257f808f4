#pragma once

// Input state queries and the input subscriber queues. The stage updates the state and queues a
// copy of every window event for each subscriber; a subscriber replays its queue into a handler of
// its own once per frame. Main thread only.

#include <cstddef>
#include <optional>

#include "orvale/math.h"
#include "tarnel/event.h"

namespace orvale::input {

[[nodiscard]] bool is_key_down(tarnel::event::KeyCode key);
// The key went down (not as a repeat) since the last end of frame.
[[nodiscard]] bool is_key_pressed(tarnel::event::KeyCode key);
[[nodiscard]] bool is_mouse_button_pressed(tarnel::event::MouseButton button);
[[nodiscard]] bool is_mouse_button_released(tarnel::event::MouseButton button);
// Logical pixels.
[[nodiscard]] math::Vec2 mouse_position();
// -1 at the left and top edges, +1 at the right and bottom edges.
[[nodiscard]] math::Vec2 mouse_position_local();
// As delivered, unscaled.
[[nodiscard]] math::Vec2 mouse_wheel();
// Removes and returns the most recently typed character of the UI character queue.
[[nodiscard]] std::optional<char32_t> get_char_pressed_ui();
// Empties the UI character queue (the subscriber queues are untouched).
void clear_input_queue();

}  // namespace orvale::input

namespace orvale::input::utils {

// A new, empty queue that receives every later event; returns its index (0 for the first).
[[nodiscard]] std::size_t register_input_subscriber();
// Calls the handler for every event of the queue, oldest first, then empties the queue. An index
// that names no queue stops the program.
void repeat_all_tarnel_input(tarnel::event::EventHandler& handler, std::size_t subscriber);

}  // namespace orvale::input::utils
