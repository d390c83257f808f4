#pragma once

// Routes each frame's window input to the product's view or to the running guest, by a capture
// decision taken at the pointer's position before and again after the view sees the event (the
// view's handling may change what the product captures). Also owns the developer-tools
// shortcuts: Command+Option+I and F12.

#include <cstddef>
#include <utility>

#include "quarvell/app_runtime.h"
#include "quarvell/devtools/developer_hub.h"
#include "quarvell/product_surface.h"
#include "tarnel/event.h"

namespace quarvell {

// The screen regions the developer tools take, for a window `screen_width` logical pixels wide.
[[nodiscard]] bool in_developer_tools_region(const devtools::DeveloperHub& hub, float screen_width, float x, float y);

class ShellGuestInputForwarder final : public tarnel::event::EventHandler {
 public:
  ShellGuestInputForwarder(ProductView& view, AppRuntime& runtime, const devtools::DeveloperHub& hub,
                           const PointerCapture& pointer_capture, const KeyboardCapture& keyboard_capture)
      : view_(view), runtime_(runtime), hub_(hub), pointer_capture_(pointer_capture), keyboard_capture_(keyboard_capture) {}

  // (pointer to product, keyboard to product) at the framework's current mouse position.
  std::pair<bool, bool> sync_capture_at_current_pointer();
  // Pointer to product at a position in physical pixels.
  bool sync_capture_at_physical(float x, float y);

  void update() override {}
  void draw() override {}
  void mouse_motion_event(float x, float y) override;
  void mouse_wheel_event(float dx, float dy) override;
  void mouse_button_down_event(tarnel::event::MouseButton button, float x, float y) override;
  void mouse_button_up_event(tarnel::event::MouseButton button, float x, float y) override;
  void char_event(char32_t character, tarnel::event::KeyMods modifiers, bool repeat) override;
  void key_down_event(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers, bool repeat) override;
  void key_up_event(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers) override;
  void ime_event(tarnel::event::ImeEvent event) override;
  void window_minimized_event() override;
  void window_restored_event() override;
  void mouse_leave_event() override;

 private:
  std::pair<bool, bool> sync_capture_at(float x, float y);
  [[nodiscard]] bool keyboard_to_product();
  // A developer-tools chord handled here (true: swallowed).
  bool handle_toggle_press(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers, bool repeat);
  bool handle_toggle_release(tarnel::event::KeyCode key);
  [[nodiscard]] GuestPoint physical_to_guest(float x, float y) const;

  ProductView& view_;
  AppRuntime& runtime_;
  const devtools::DeveloperHub& hub_;
  const PointerCapture& pointer_capture_;
  const KeyboardCapture& keyboard_capture_;
};

// Replays the subscriber's queued input through a forwarder, then empties the framework's typed
// character queues.
void replay_product_and_guest_input(ProductView& view, AppRuntime& runtime, const devtools::DeveloperHub& hub,
                                    std::size_t subscriber, const PointerCapture& pointer_capture,
                                    const KeyboardCapture& keyboard_capture);

}  // namespace quarvell
