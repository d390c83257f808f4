#pragma once

// The window's root event handler: each redraw is `update` then `draw`, and `draw` polls the
// application's main future once between the start and the end of a frame. Input callbacks update
// the context's input state and queue the event for every input subscriber.

#include "orvale/exec.h"
#include "tarnel/event.h"

namespace orvale {

class Stage final : public tarnel::event::EventHandler {
 public:
  explicit Stage(exec::BoxFuture<void> main_future) : main_future_(std::move(main_future)) {}

  void update() override;
  void draw() override;
  void resize_event(float width, float height) override;
  void mouse_motion_event(float x, float y) override;
  void mouse_wheel_event(float x, float y) override;
  void mouse_button_down_event(tarnel::event::MouseButton button, float x, float y) override;
  void mouse_button_up_event(tarnel::event::MouseButton button, float x, float y) override;
  void char_event(char32_t character, tarnel::event::KeyMods modifiers, bool repeat) override;
  void ime_event(tarnel::event::ImeEvent event) override;
  void key_down_event(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers, bool repeat) override;
  void key_up_event(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers) override;
  void touch_event(tarnel::event::TouchPhase phase, std::uint64_t id, float x, float y) override;
  void raw_mouse_motion(float dx, float dy) override;
  void window_minimized_event() override;
  void window_restored_event() override;
  void quit_requested_event() override;
  void files_dropped_event() override;
  void mouse_leave_event() override;

  // The main future has completed (and quit was asked for).
  [[nodiscard]] bool finished() const { return main_future_ == nullptr; }

 private:
  void poll_main_future();

  // Null once the future has completed: it is never resumed again.
  exec::BoxFuture<void> main_future_;
};

}  // namespace orvale
