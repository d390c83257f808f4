/*
 * Answers input queries from the global context and replays queued events to subscribers. A
 * subscriber registers once and passes the returned index to each replay. Mouse positions are
 * stored in physical pixels and converted on reading, so they follow the current dpi scale and
 * window size.
 */
#include "orvale/input.h"

#include <vector>

#include "kestrin_common/fatal.h"
#include "orvale/context.h"
#include "orvale/window.h"
#include "tarnel/window.h"

namespace orvale::input {

bool is_key_down(tarnel::event::KeyCode key) { return get_context().keys_down.contains(key); }

bool is_key_pressed(tarnel::event::KeyCode key) { return get_context().keys_pressed.contains(key); }

bool is_mouse_button_pressed(tarnel::event::MouseButton button) {
  return get_context().mouse_pressed.contains(button);
}

bool is_mouse_button_released(tarnel::event::MouseButton button) {
  return get_context().mouse_released.contains(button);
}

math::Vec2 mouse_position() {
  const Context& context = get_context();
  // At a dpi scale of 2, a stored x of 300 reads as 150.
  return {context.mouse_position.x / tarnel::window::dpi_scale(), context.mouse_position.y / tarnel::window::dpi_scale()};
}

math::Vec2 mouse_position_local() {
  const math::Vec2 position = mouse_position();
  // In a window 800 logical pixels wide, x = 200 gives 200 / 800 * 2 - 1 = -0.5; a position
  // outside the window falls outside -1 to 1, as nothing clamps it.
  return {position.x / window::screen_width() * 2.0f - 1.0f, position.y / window::screen_height() * 2.0f - 1.0f};
}

math::Vec2 mouse_wheel() { return get_context().mouse_wheel; }

std::optional<char32_t> get_char_pressed_ui() {
  Context& context = get_context();
  if (context.chars_pressed_ui_queue.empty()) return std::nullopt;
  // Newest first: after "ab" is typed, the first call returns b and the second a.
  const char32_t character = context.chars_pressed_ui_queue.back();
  context.chars_pressed_ui_queue.pop_back();
  return character;
}

void clear_input_queue() { get_context().chars_pressed_ui_queue.clear(); }

}  // namespace orvale::input

namespace orvale::input::utils {

std::size_t register_input_subscriber() {
  Context& context = get_context();
  context.input_events.emplace_back();
  return context.input_events.size() - 1;
}

void repeat_all_tarnel_input(tarnel::event::EventHandler& handler, std::size_t subscriber) {
  // Looks the queue up afresh at each call, since a handler that registers a subscriber can
  // reallocate the outer vector and leave an earlier reference dangling.
  const auto queue_of = [subscriber]() -> std::vector<TarnelInputEvent>& {
    auto& queues = get_context().input_events;
    if (subscriber >= queues.size()) {
      kestrin_common::fatal("index out of bounds: the len is " + std::to_string(queues.size()) +
                            " but the index is " + std::to_string(subscriber));
    }
    return queues[subscriber];
  };
  // The events are moved out while the handler runs, so that a handler reaching back into the
  // framework cannot invalidate them; the storage goes back afterwards to keep its capacity.
  std::vector<TarnelInputEvent> events;
  events.swap(queue_of());
  for (const TarnelInputEvent& event : events) event.repeat(handler);
  events.clear();
  std::vector<TarnelInputEvent>& queue = queue_of();
  // Events queued during the replay are kept for the next one; in that case the old storage is
  // dropped instead of swapped back.
  if (queue.empty()) queue.swap(events);
}

}  // namespace orvale::input::utils
