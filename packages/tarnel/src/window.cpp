/*
 * Gives any thread access to the display state that the event loop shares, holding its lock for
 * the length of one access. Reads return copies, so nothing handed out refers to guarded data.
 * Most window changes travel as requests through `send`, while quitting and partial presenting set
 * fields that the loop reads on a later step.
 */
#include "tarnel/window.h"

#include "kestrin_common/fatal.h"
#include "tarnel/gfx_api.h"
#include "tarnel/graphics/gl/gl_context.h"

namespace tarnel::window {
namespace {

void send(const native::Request& request) {
  const auto display = native_display().lock();
  display->requests.send(request);
}

}  // namespace

std::pair<float, float> screen_size() {
  const auto display = native_display().lock();
  return {static_cast<float>(display->screen_width), static_cast<float>(display->screen_height)};
}

float dpi_scale() { return native_display().lock()->dpi_scale; }

bool blocking_event_loop() { return native_display().lock()->blocking_event_loop; }

conf::AppleGfxApi apple_gfx_api() { return native_display().lock()->gfx_api; }

std::optional<native::ViewHandle> apple_view() { return native_display().lock()->view; }

std::size_t dropped_file_count() { return native_display().lock()->dropped_files.bytes.size(); }

std::optional<std::filesystem::path> dropped_file_path(std::size_t index) {
  const auto display = native_display().lock();
  const auto& paths = display->dropped_files.paths;
  // The bound is the length of `paths` itself, whereas `dropped_file_count` measures `bytes`.
  if (index >= paths.size()) return std::nullopt;
  return paths[index];
}

std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t index) {
  const auto display = native_display().lock();
  const auto& bytes = display->dropped_files.bytes;
  if (index >= bytes.size()) return std::nullopt;
  return bytes[index];
}

std::optional<std::string> clipboard_get() {
  const auto display = native_display().lock();
  // The clipboard is absent until the window is created and again after teardown. Teardown resets
  // it under this same lock, so it cannot vanish during the call below.
  if (!display->clipboard) return std::nullopt;
  return display->clipboard->get();
}

bool clipboard_set(const std::string& text) {
  const auto display = native_display().lock();
  return display->clipboard && display->clipboard->set(text);
}

void schedule_update() { send(native::ScheduleUpdate{}); }

bool frame_kept() { return native_display().lock()->frame_kept; }

void present_only(std::span<const native::PixelRect> rects) {
  // A later call in the same frame replaces the earlier list. An empty span still stores a list,
  // which differs from making no call; presenting takes the list out, so it serves one frame.
  native_display().lock()->present_only.emplace(rects.begin(), rects.end());
}

native::PresentedFrames presented_frames() { return native_display().lock()->presented; }

void set_cursor_grab(bool grab) { send(native::SetCursorGrab{grab}); }

void show_mouse(bool shown) { send(native::ShowMouse{shown}); }

void set_mouse_cursor(CursorIcon icon) { send(native::SetMouseCursor{icon}); }

void set_ime_enabled(bool enabled) { send(native::SetImeEnabled{enabled}); }

void set_ime_cursor_area(float x, float y, float width, float height) {
  send(native::SetImeCursorArea{x, y, width, height});
}

void order_quit() {
  const auto display = native_display().lock();
  // The flag is set before the wake, so a loop that wakes up finds it.
  display->quit_ordered = true;
  // An idle loop must see the flag now, not at the next input event.
  display->requests.wake();
}

void quit() { order_quit(); }

// Only the request is withdrawn: `quit_ordered` stays as it is, so a close already ordered still
// goes ahead.
void cancel_quit() { native_display().lock()->quit_requested = false; }

std::unique_ptr<graphics::RenderingBackend> new_rendering_backend() {
  if (apple_gfx_api() == conf::AppleGfxApi::Metal) kestrin_common::fatal(metal_unavailable_message);
  // The context gets a function rather than a size, so each call reads the current size under the
  // lock.
  return std::make_unique<graphics::gl::GlContext>([] { return screen_size(); });
}

}  // namespace tarnel::window
