#pragma once

// Reading and changing the window from any thread. Reading functions copy a value out of the
// display state under its lock; changing functions send a request to the event loop and return
// without waiting for it. All of them stop the program when called before `run` has set up the
// display state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel/conf.h"
#include "tarnel/cursor_icon.h"
#include "tarnel/native_display.h"

namespace tarnel::graphics {
class RenderingBackend;  // "tarnel/graphics/rendering_backend.h"
}

namespace tarnel::window {

// (width, height) of the drawable in physical pixels.
[[nodiscard]] std::pair<float, float> screen_size();
// Physical pixels per point.
[[nodiscard]] float dpi_scale();
[[nodiscard]] bool blocking_event_loop();
[[nodiscard]] conf::AppleGfxApi apple_gfx_api();
[[nodiscard]] std::optional<native::ViewHandle> apple_view();
[[nodiscard]] std::size_t dropped_file_count();
[[nodiscard]] std::optional<std::filesystem::path> dropped_file_path(std::size_t index);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> dropped_file_bytes(std::size_t index);

// The clipboard text; call from the main thread.
[[nodiscard]] std::optional<std::string> clipboard_get();
// Replaces the clipboard text; call from the main thread. False when the clipboard did not take
// it (another client holds it from a later moment than this window's last input, or the window
// layer has no clipboard), and the clipboard then keeps what it had.
[[nodiscard]] bool clipboard_set(const std::string& text);

// Asks for one more `update` + `draw`; wakes an idle loop.
void schedule_update();
void set_cursor_grab(bool grab);
void show_mouse(bool shown);
void set_mouse_cursor(CursorIcon icon);
void set_ime_enabled(bool enabled);
// Points from the top left of the view; the loop clamps a negative width or height to 0.
void set_ime_cursor_area(float x, float y, float width, float height);

// Presenting a frame in part, on the main thread inside the frame's drawing. `frame_kept` says
// whether the back buffer still holds the picture last presented (the window layer presents by
// copying the back buffer, which keeps it, and the window has not changed its size since): a frame
// may then draw only what changed and name those rectangles with `present_only`, so that only they
// are handed to the display. Without the call, or when the buffer was not kept, the whole window
// is presented; an empty list presents nothing.
[[nodiscard]] bool frame_kept();
void present_only(std::span<const native::PixelRect> rects);
// How many frames were presented and when the last hand-over to the display returned: when the
// user sees them (the rasteriser's work included), for measurements.
[[nodiscard]] native::PresentedFrames presented_frames();

// Orders the window to close: the next redraw closes it without asking the handler.
void order_quit();
// The same as `order_quit`.
void quit();
// Withdraws a quit request; inside `quit_requested_event` it keeps the window open.
void cancel_quit();

// A rendering back end for the window's graphics API, owned by the caller. Call on the main thread
// once `run` has made the window's GL context current (from the root handler's factory on). A
// configuration asking for Metal stops the program: Metal does not exist on this platform.
[[nodiscard]] std::unique_ptr<graphics::RenderingBackend> new_rendering_backend();

}  // namespace tarnel::window
