/*
 * Connects the window's callbacks to the shared Context. Callbacks that change input state do so
 * before they queue the event, and those with an update trigger may also ask for a redraw. A draw
 * runs application code between begin_frame and end_frame by polling the main future, then takes
 * the frame's time stamp and lets the profiler close its record. Once the future completes it is
 * dropped, and later draws poll nothing.
 */
#include "orvale/stage.h"

#include <algorithm>
#include <thread>

#include "orvale/context.h"
#include "orvale/telemetry.h"
#include "orvale/thread_assert.h"
#include "tarnel/date.h"
#include "tarnel/window.h"

namespace orvale {

using tarnel::event::KeyCode;
using tarnel::event::KeyMods;
using tarnel::event::MouseButton;
using Trigger = bool conf::UpdateTrigger::*;

namespace {

// Queues the event for every subscriber, then asks for a redraw when the trigger's flag is set.
void queue_and_trigger(Context& context, const TarnelInputEvent& event, Trigger flag) {
  context.queue_event(event);
  // The flag is a pointer to member, so each caller names the setting that governs its event. The
  // event is queued whether or not the flag is set.
  if (context.update_trigger.*flag) tarnel::window::schedule_update();
}

}  // namespace

void Stage::update() {
  const telemetry::ZoneGuard zone("Event::update");
  (void)get_context();
  // The grab is dropped on each update, so application code that wants to keep it has to ask again
  // every frame.
  tarnel::window::set_cursor_grab(false);
  std::this_thread::yield();
}

void Stage::draw() {
  {
    const telemetry::ZoneGuard zone("Event::draw");
    {
      const telemetry::ZoneGuard begin("Event::draw begin_frame");
      get_context().begin_frame();
    }
    {
      const telemetry::ZoneGuard user("Event::draw user code");
      // The application's code runs here, after begin_frame has prepared the frame and before
      // end_frame finishes it.
      poll_main_future();
    }
    {
      const telemetry::ZoneGuard end("Event::draw end_frame");
      get_context().end_frame();
    }
    Context& context = get_context();
    // The frame time runs from the end of one draw to the end of the next, so the old stamp has to
    // be read before it is replaced.
    context.frame_time = tarnel::date::now() - context.last_frame_time;
    context.last_frame_time = tarnel::date::now();
  }
  // Stays outside the block above: reset stops the program if a zone is still open, and the guard
  // of "Event::draw" closes its zone only at that brace.
  telemetry::reset();
}

void Stage::poll_main_future() {
  if (main_future_ == nullptr) return;
  const exec::Waker waker = exec::waker();
  exec::TaskContext cx(waker);
  // A true result means the future is done. It is destroyed at once so that it cannot be polled
  // again, and the coroutines get no update in that last frame.
  if (main_future_->poll(cx)) {
    main_future_.reset();
    tarnel::window::quit();
    return;
  }
  get_context().coroutines_context.update();
}

void Stage::resize_event(float width, float height) {
  const telemetry::ZoneGuard zone("Event::resize_event");
  Context& context = get_context();
  context.screen_width = width;
  context.screen_height = height;
  // The new size is not queued as an event. A redraw is asked for only when the event loop blocks.
  if (tarnel::window::blocking_event_loop()) tarnel::window::schedule_update();
}

void Stage::mouse_motion_event(float x, float y) {
  Context& context = get_context();
  context.mouse_position = {x, y};
  queue_and_trigger(context, {TarnelInputEvent::MouseMotion{x, y}}, &conf::UpdateTrigger::mouse_motion);
}

void Stage::mouse_wheel_event(float x, float y) {
  Context& context = get_context();
  context.mouse_wheel = {x, y};
  queue_and_trigger(context, {TarnelInputEvent::MouseWheel{x, y}}, &conf::UpdateTrigger::mouse_wheel);
}

void Stage::mouse_button_down_event(MouseButton button, float x, float y) {
  Context& context = get_context();
  context.mouse_down.insert(button);
  // The up event erases the button from mouse_down but leaves mouse_pressed alone, so a press and
  // release that arrive between two draws are both still recorded.
  context.mouse_pressed.insert(button);
  context.mouse_position = {x, y};
  queue_and_trigger(context, {TarnelInputEvent::MouseButtonDown{x, y, button}}, &conf::UpdateTrigger::mouse_down);
}

void Stage::mouse_button_up_event(MouseButton button, float x, float y) {
  Context& context = get_context();
  context.mouse_down.erase(button);
  context.mouse_released.insert(button);
  context.mouse_position = {x, y};
  queue_and_trigger(context, {TarnelInputEvent::MouseButtonUp{x, y, button}}, &conf::UpdateTrigger::mouse_up);
}

void Stage::char_event(char32_t character, KeyMods modifiers, bool repeat) {
  Context& context = get_context();
  // The character goes both to the UI's own queue and to the subscribers. No trigger is consulted,
  // so typing a character asks for no redraw by itself.
  context.chars_pressed_ui_queue.push_back(character);
  context.queue_event({TarnelInputEvent::Char{character, modifiers, repeat}});
}

void Stage::ime_event(tarnel::event::ImeEvent event) {
  Context& context = get_context();
  context.queue_event({TarnelInputEvent::Ime{std::move(event)}});
}

void Stage::key_down_event(KeyCode key, KeyMods modifiers, bool repeat) {
  Context& context = get_context();
  context.keys_down.insert(key);
  // Auto-repeat keeps the key down but does not count as a new press.
  if (!repeat) context.keys_pressed.insert(key);
  // A key list, when present, replaces the key_down flag. With a list of only Space, pressing A is
  // queued without a redraw and Space also schedules one; an empty list schedules none.
  if (const auto& keys = context.update_trigger.keys) {
    context.queue_event({TarnelInputEvent::KeyDown{key, modifiers, repeat}});
    if (std::find(keys->begin(), keys->end(), key) != keys->end()) tarnel::window::schedule_update();
  } else {
    queue_and_trigger(context, {TarnelInputEvent::KeyDown{key, modifiers, repeat}}, &conf::UpdateTrigger::key_down);
  }
}

void Stage::key_up_event(KeyCode key, KeyMods modifiers) {
  Context& context = get_context();
  context.keys_down.erase(key);
  context.queue_event({TarnelInputEvent::KeyUp{key, modifiers}});
}

void Stage::touch_event(tarnel::event::TouchPhase phase, std::uint64_t id, float x, float y) {
  using tarnel::event::TouchPhase;
  (void)get_context();
  // A touch also acts as the left mouse button, so a started touch queues MouseButtonDown first
  // and Touch after it. The id survives only in the Touch event.
  switch (phase) {
    case TouchPhase::Started: mouse_button_down_event(MouseButton::Left, x, y); break;
    case TouchPhase::Moved: mouse_motion_event(x, y); break;
    case TouchPhase::Ended: mouse_button_up_event(MouseButton::Left, x, y); break;
    case TouchPhase::Cancelled: break;
  }
  get_context().queue_event({TarnelInputEvent::Touch{phase, id, x, y}});
}

// Raw deltas are ignored: they change no state and reach no subscriber.
void Stage::raw_mouse_motion(float, float) {}

// No input state changes: the mouse position stays the last one the pointer had in the window. For
// the update trigger the leave is a pointer motion.
void Stage::mouse_leave_event() {
  queue_and_trigger(get_context(), {TarnelInputEvent::MouseLeave{}}, &conf::UpdateTrigger::mouse_motion);
}

void Stage::window_minimized_event() {
  Context& context = get_context();
  context.keys_down.clear();
  // Held buttons are copied to the released set before mouse_down is cleared, so a button held
  // during minimising is reported as released. Keys are only cleared.
  context.mouse_released.insert(context.mouse_down.begin(), context.mouse_down.end());
  context.mouse_down.clear();
  context.keys_pressed.clear();
  context.mouse_pressed.clear();
  context.chars_pressed_ui_queue.clear();
  context.mouse_wheel = {};
  context.queue_event({TarnelInputEvent::WindowMinimized{}});
}

void Stage::window_restored_event() { get_context().queue_event({TarnelInputEvent::WindowRestored{}}); }

void Stage::quit_requested_event() {}

void Stage::files_dropped_event() {
  Context& context = get_context();
  const std::size_t count = tarnel::window::dropped_file_count();
  for (std::size_t i = 0; i < count; ++i) {
    // Files are added after those already in the list, and no input event is queued for them.
    context.dropped_files.push_back(
        DroppedFile{tarnel::window::dropped_file_path(i), tarnel::window::dropped_file_bytes(i)});
  }
}

}  // namespace orvale
