/*
 * Replays a stored event into any event handler by visiting the variant with one overload for each
 * alternative. A new alternative does not compile until Replay can accept it.
 */
#include "orvale/tarnel_input_event.h"

namespace orvale {

void TarnelInputEvent::repeat(tarnel::event::EventHandler& handler) const {
  struct Replay {
    tarnel::event::EventHandler& handler;
    void operator()(const MouseMotion& e) const { handler.mouse_motion_event(e.x, e.y); }
    void operator()(const MouseWheel& e) const { handler.mouse_wheel_event(e.x, e.y); }
    void operator()(const MouseButtonDown& e) const { handler.mouse_button_down_event(e.button, e.x, e.y); }
    void operator()(const MouseButtonUp& e) const { handler.mouse_button_up_event(e.button, e.x, e.y); }
    void operator()(const Char& e) const { handler.char_event(e.character, e.modifiers, e.repeat); }
    void operator()(const KeyDown& e) const { handler.key_down_event(e.key_code, e.modifiers, e.repeat); }
    void operator()(const KeyUp& e) const { handler.key_up_event(e.key_code, e.modifiers); }
    void operator()(const Ime& e) const { handler.ime_event(e.event); }
    void operator()(const WindowMinimized&) const { handler.window_minimized_event(); }
    void operator()(const WindowRestored&) const { handler.window_restored_event(); }
    // Stage::touch_event queues the matching mouse event ahead of the touch, so the replay has
    // already delivered it; forwarding the touch too could count one press twice. A cancelled
    // touch has no mouse event and replays as nothing.
    void operator()(const Touch&) const {}
    void operator()(const MouseLeave&) const { handler.mouse_leave_event(); }
  };
  std::visit(Replay{handler}, value);
}

}  // namespace orvale
