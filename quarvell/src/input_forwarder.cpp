/*
 * Routes window input to the product view, to the running guest, or to both in turn. The pointer,
 * key, text and IME handlers work out who owns the input, offer the event to the view if it is
 * captured or no guest runs, then work it out again, because the view's handling may have changed
 * the mode, the focus or the guest. Only after that second check does the guest get the event.
 * Pointer and wheel events follow the pointer capture; keys, text and IME follow the keyboard
 * capture. Presses sent to the guest are recorded in the runtime, so that a release goes out only
 * for a press the guest received.
 */
#include "quarvell/input_forwarder.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "kestrin_common/utf8.h"
#include "orvale/input.h"
#include "orvale/window.h"
#include "quarvell/input_bridge.h"
#include "tarnel/window.h"

namespace quarvell {
namespace {

using devtools::DeveloperToolsMode;
using tarnel::event::KeyCode;
using tarnel::event::KeyMods;

constexpr std::uint16_t toggle_i_code = 73;
// This is 0xFFC9, 11 past the 0xFFBE at which input_bridge starts its function keys, hence F12.
constexpr std::uint16_t toggle_f12_code = 65481;
// One bit per toggle key in the hub's toggle_keys_held, so each is tracked as held independently
// of the other.
constexpr std::uint8_t toggle_i_mask = 1;
constexpr std::uint8_t toggle_f12_mask = 2;

void log_line(const std::string& line) {
  // The newline is joined on first so that the whole line goes out in one write. The explicit
  // length means the text is never read as a format string.
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::uint8_t toggle_mask(KeyCode key) {
  const auto code = static_cast<std::uint16_t>(key);
  if (code == toggle_i_code) return toggle_i_mask;
  if (code == toggle_f12_code) return toggle_f12_mask;
  return 0;
}

bool matches_chord(std::uint8_t mask, KeyMods m) {
  if (mask == toggle_i_mask) return m.alt && m.logo && !m.shift && !m.ctrl;
  return !m.alt && !m.logo && !m.shift && !m.ctrl;
}

}  // namespace

bool in_developer_tools_region(const devtools::DeveloperHub& hub, float w, float x, float y) {
  const DeveloperToolsMode mode = hub.mode();
  // With the tools closed and no app running, only the launcher's corner counts: in a window 1000
  // wide, x from 936 and y up to 64. Once an app runs, this corner goes to the guest as well.
  if (hub.inner().launcher && mode == DeveloperToolsMode::Closed &&
      !hub.inner().app_running.load(std::memory_order_relaxed)) {
    return y <= 64 && x >= w - 64;
  }
  switch (mode) {
    // At a width of 1000 the HUD takes x from 630 in the top 230, and the panel takes x from 570
    // at any height. At 520 or less both span the full width.
    case DeveloperToolsMode::Hud: return y <= 230 && (w <= 520 || x >= w - 370);
    case DeveloperToolsMode::Panel: return w <= 520 || x >= w - 430;
    case DeveloperToolsMode::Closed: return false;
  }
  return false;
}

// A control of the view that has the keyboard focus (its caret shows) keeps the keyboard.
bool ShellGuestInputForwarder::keyboard_to_product() {
  // A null pointer and an empty function both count as no capture, so the callback is called only
  // when there is one.
  return hub_.mode() == DeveloperToolsMode::Panel || view_.has_keyboard_focus() ||
         (keyboard_capture_ && *keyboard_capture_ && (*keyboard_capture_)());
}

std::pair<bool, bool> ShellGuestInputForwarder::sync_capture_at(float x, float y) {
  const bool pointer = in_developer_tools_region(hub_, orvale::window::screen_width(), x, y) ||
                       (pointer_capture_ && *pointer_capture_ && (*pointer_capture_)(x, y));
  const bool keyboard = keyboard_to_product();
  // The runtime is told on every call, so its idea of the capture matches the pair the caller is
  // about to act on.
  runtime_.set_input_capture(pointer, keyboard);
  return {pointer, keyboard};
}

std::pair<bool, bool> ShellGuestInputForwarder::sync_capture_at_current_pointer() {
  // For events that carry no position of their own, such as keys, text and the wheel.
  const auto mouse = orvale::input::mouse_position();
  return sync_capture_at(mouse.x, mouse.y);
}

bool ShellGuestInputForwarder::sync_capture_at_physical(float x, float y) {
  // Positions arrive in physical pixels while the regions are logical: at a scale of 2, (200, 100)
  // becomes (100, 50). The lower bound keeps a scale of 0 out of the division.
  const float dpi = std::max(tarnel::window::dpi_scale(), minimum_dpi_scale);
  return sync_capture_at(x / dpi, y / dpi).first;
}

GuestPoint ShellGuestInputForwarder::physical_to_guest(float x, float y) const {
  const float dpi = std::max(tarnel::window::dpi_scale(), minimum_dpi_scale);
  return runtime_.map_logical_to_guest(x / dpi, y / dpi);
}

void ShellGuestInputForwarder::mouse_motion_event(float x, float y) {
  if (sync_capture_at_physical(x, y) || runtime_.game() == nullptr) view_.mouse_motion(x, y);
  // Asked afresh, since the view may just have opened or closed something under the pointer. One
  // motion can thus reach both the view and the guest.
  if (!sync_capture_at_physical(x, y) && runtime_.game() != nullptr) {
    // The pointer is the guest's: the view no longer sees it, so its hover goes.
    view_.pointer_left();
    const GuestPoint at = physical_to_guest(x, y);
    runtime_.game()->mouse_motion(at.x, at.y);
  }
}

void ShellGuestInputForwarder::mouse_button_down_event(tarnel::event::MouseButton button, float x, float y) {
  if (sync_capture_at_physical(x, y) || runtime_.game() == nullptr) view_.mouse_button_down(button, x, y);
  if (!sync_capture_at_physical(x, y) && runtime_.game() != nullptr) {
    // A press in the guest gives it the keyboard focus: the view's focused control loses it, and
    // with it the keyboard.
    if (view_.has_keyboard_focus()) {
      // The capture is worked out again right after this, so the runtime knows who has the
      // keyboard before the guest sees the press.
      view_.focus_lost();
      (void)sync_capture_at_physical(x, y);
    }
    const auto code = input_bridge::glfw_button(button);
    // A button without a GLFW number has still moved the focus by now; only the press itself is
    // dropped.
    if (!code) return;
    const GuestPoint at = physical_to_guest(x, y);
    runtime_.game()->mouse_down(*code, at.x, at.y);
    // Set only once the guest has been sent the press; glfw_button returns 0 to 2, which is the
    // index here.
    runtime_.held_guest_buttons()[static_cast<std::size_t>(*code)] = true;
  }
}

void ShellGuestInputForwarder::mouse_button_up_event(tarnel::event::MouseButton button, float x, float y) {
  if (sync_capture_at_physical(x, y) || runtime_.game() == nullptr) view_.mouse_button_up(button, x, y);
  if (!sync_capture_at_physical(x, y) && runtime_.game() != nullptr) {
    const auto code = input_bridge::glfw_button(button);
    // A button pressed over the view and released over the guest is not in the held list, so the
    // guest gets no release without a press.
    if (!code || !runtime_.held_guest_buttons()[static_cast<std::size_t>(*code)]) return;
    const GuestPoint at = physical_to_guest(x, y);
    runtime_.game()->mouse_up(*code, at.x, at.y);
    runtime_.held_guest_buttons()[static_cast<std::size_t>(*code)] = false;
  }
}

void ShellGuestInputForwarder::mouse_wheel_event(float dx, float dy) {
  if (sync_capture_at_current_pointer().first || runtime_.game() == nullptr) view_.mouse_wheel(dx, dy);
  if (!sync_capture_at_current_pointer().first && runtime_.game() != nullptr) {
    const auto mouse = orvale::input::mouse_position();
    const GuestPoint at = runtime_.map_logical_to_guest(mouse.x, mouse.y);
    // Wheel events have no position, so the guest is first told where the pointer is and scrolls
    // what lies there.
    runtime_.game()->mouse_motion(at.x, at.y);
    runtime_.game()->mouse_wheel(dx, dy);
  }
}

void ShellGuestInputForwarder::char_event(char32_t character, KeyMods modifiers, bool /*repeat*/) {
  if (sync_capture_at_current_pointer().second || runtime_.game() == nullptr) view_.char_event(character, modifiers);
  // Characters typed with control or logo are shortcuts and are not sent as text. Alt is let
  // through, because keyboards use it to type characters.
  if (!sync_capture_at_current_pointer().second && runtime_.game() != nullptr && !modifiers.ctrl && !modifiers.logo) {
    std::string text;
    kestrin_common::append_utf8(text, character);
    if (const auto sent = runtime_.game()->text_input(text); !sent) {
      log_line("could not send text input to guest: " + sent.error());
    }
  }
}

bool ShellGuestInputForwarder::handle_toggle_press(KeyCode key, KeyMods modifiers, bool repeat) {
  const std::uint8_t mask = toggle_mask(key);
  if (mask == 0) return false;
  std::atomic<std::uint8_t>& held = hub_.inner().toggle_keys_held;
  // The key is already marked as held. A repeat is swallowed without toggling again, whatever the
  // modifiers are by now.
  if ((held.load(std::memory_order_relaxed) & mask) != 0) {
    if (repeat) {
      (void)sync_capture_at_current_pointer();
      return true;
    }
    // A fresh press while the bit is still set means its release never arrived, so the stale bit
    // is dropped and the press is judged as new.
    held.fetch_and(static_cast<std::uint8_t>(~mask), std::memory_order_relaxed);
  }
  if (!matches_chord(mask, modifiers)) return false;
  held.fetch_or(mask, std::memory_order_relaxed);
  // A repeat gets here when the modifiers were added while the key was already down. It is
  // swallowed and marked as held, but does not toggle.
  if (!repeat) {
    const DeveloperToolsMode mode = hub_.mode();
    // From the HUD as well as from the panel the chord closes the tools; only from Closed does it
    // open the panel.
    hub_.set_mode(mode == DeveloperToolsMode::Closed ? DeveloperToolsMode::Panel : DeveloperToolsMode::Closed);
  }
  return true;
}

bool ShellGuestInputForwarder::handle_toggle_release(KeyCode key) {
  const std::uint8_t mask = toggle_mask(key);
  if (mask == 0) return false;
  std::atomic<std::uint8_t>& held = hub_.inner().toggle_keys_held;
  // fetch_and returns the bits as they were, so a release is swallowed exactly when its press was.
  // Modifiers are not checked: letting go of alt before the key makes no difference.
  const std::uint8_t before = held.fetch_and(static_cast<std::uint8_t>(~mask), std::memory_order_relaxed);
  return (before & mask) != 0;
}

void ShellGuestInputForwarder::key_down_event(KeyCode key, KeyMods modifiers, bool repeat) {
  // Comes before any capture check, so the chord works whether the view or the guest has the
  // keyboard.
  if (handle_toggle_press(key, modifiers, repeat)) return;
  if (sync_capture_at_current_pointer().second || runtime_.game() == nullptr) view_.key_down(key, modifiers, repeat);
  if (sync_capture_at_current_pointer().second || runtime_.game() == nullptr) return;
  const auto code = input_bridge::glfw_key_code(static_cast<std::uint16_t>(key));
  if (!code) return;
  const std::int32_t bits = input_bridge::glfw_modifier_bits(modifiers);
  // The clipboard text goes to the guest ahead of the key press, so it is there when the guest
  // handles the V. A failure is logged and the key is still sent.
  if (key == KeyCode::V && modifiers.logo) {
    const auto text = tarnel::window::clipboard_get();
    if (text && runtime_.game() != nullptr) {
      if (const auto pasted = runtime_.game()->clipboard_paste(*text); !pasted) {
        log_line("could not provide clipboard text to guest: " + pasted.error());
      }
    }
  }
  runtime_.game()->key_down(*code, bits, repeat ? 1 : 0);
  runtime_.held_guest_keys().insert(*code);
}

void ShellGuestInputForwarder::key_up_event(KeyCode key, KeyMods modifiers) {
  if (handle_toggle_release(key)) return;
  if (sync_capture_at_current_pointer().second || runtime_.game() == nullptr) view_.key_up(key, modifiers);
  if (sync_capture_at_current_pointer().second || runtime_.game() == nullptr) return;
  const auto code = input_bridge::glfw_key_code(static_cast<std::uint16_t>(key));
  // Nothing is erased for a key whose press went to the view alone, and then no release is sent.
  // The lookup uses the GLFW code, the same value key_down_event stored.
  if (!code || runtime_.held_guest_keys().erase(*code) == 0) return;
  runtime_.game()->key_up(*code, input_bridge::glfw_modifier_bits(modifiers));
}

void ShellGuestInputForwarder::ime_event(tarnel::event::ImeEvent event) {
  if (sync_capture_at_current_pointer().second || runtime_.game() == nullptr) view_.ime_event(event);
  if (!sync_capture_at_current_pointer().second && runtime_.game() != nullptr) {
    // The view has had its turn by now, so the event can be moved; this is its last use.
    if (const auto sent = runtime_.game()->ime_event(std::move(event)); !sent) {
      log_line("could not send IME event to guest: " + sent.error());
    }
  }
}

void ShellGuestInputForwarder::window_minimized_event() {
  // A toggle key let go while the window is minimised may never be reported, so no bit is kept.
  // Both captures are then switched on, which leaves the guest neither pointer nor keyboard.
  hub_.inner().toggle_keys_held.store(0, std::memory_order_relaxed);
  runtime_.set_input_capture(true, true);
}

// Works out the capture from the current pointer again, replacing the full capture set on
// minimising.
void ShellGuestInputForwarder::window_restored_event() { (void)sync_capture_at_current_pointer(); }

// The pointer left the window: it is over nothing of the view's nor of the guest's. The guest gets
// what it gets when the pointer moves off its area (the pointer is no longer its own; no position),
// and nothing of the view stays hovered.
void ShellGuestInputForwarder::mouse_leave_event() {
  // Only the pointer is taken away; the keyboard stays with whoever has it.
  runtime_.set_input_capture(true, keyboard_to_product());
  view_.pointer_left();
}

void replay_product_and_guest_input(ProductView& view, AppRuntime& runtime, const devtools::DeveloperHub& hub,
                                    std::size_t subscriber, const PointerCapture& pointer_capture,
                                    const KeyboardCapture& keyboard_capture) {
  // The forwarder lasts for this one call. What must survive between frames, the held toggle bits
  // and the guest's held keys and buttons, is kept in the hub and the runtime.
  ShellGuestInputForwarder forwarder(view, runtime, hub, pointer_capture, keyboard_capture);
  orvale::input::utils::repeat_all_tarnel_input(forwarder, subscriber);
  orvale::input::clear_input_queue();
}

}  // namespace quarvell
