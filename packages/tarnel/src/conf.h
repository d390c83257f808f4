#pragma once

// The window configuration the application shell hands to `tarnel::native::macos::run`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnel::conf {

// Which view and rendering back end the window creates.
enum class AppleGfxApi : std::uint8_t { OpenGl = 0, Metal = 1 };

// Three square RGBA images, 8 bits per channel, rows top to bottom.
struct Icon {
  std::array<std::uint8_t, 64 * 64 * 4> big;
  std::array<std::uint8_t, 32 * 32 * 4> medium;
  std::array<std::uint8_t, 16 * 16 * 4> small;

  // The layer's own icon: a violet disc on a transparent ground.
  [[nodiscard]] static Icon builtin();
};

// A strip along the top edge of the window that drags the window (points).
struct TitlebarDragStrip {
  std::uint16_t height = 0;
  std::uint16_t left_inset = 0;
  std::uint16_t right_inset = 0;
};

struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

struct Conf {
  std::string window_title;
  // Size of the content rectangle in points; also the display state's screen size until the
  // first measurement.
  std::int32_t window_width = 800;
  std::int32_t window_height = 600;
  bool high_dpi = false;
  // The window toggles into full screen once after it is created.
  bool fullscreen = false;
  std::int32_t sample_count = 1;
  bool window_resizable = true;
  std::optional<Icon> icon = Icon::builtin();
  // Not read: the GL context always swaps with an interval of 1.
  std::optional<std::int32_t> swap_interval;
  AppleGfxApi apple_gfx_api = AppleGfxApi::OpenGl;
  // The loop waits for the next event when no redraw is pending.
  bool blocking_event_loop = false;
  // The content is the whole window. X11 has no transparent title bar: the window manager's own
  // title bar and borders stay around the window; this gives it its background colour and drag strip.
  bool transparent_titlebar = false;
  // Used only with `transparent_titlebar`.
  std::optional<TitlebarDragStrip> titlebar_drag_strip;
  // Used only with `transparent_titlebar`.
  std::optional<Rgb8> background_color;
  // Adds the "Developer Tools" menu item (its shortcut is Super+Alt+I).
  bool developer_tools_menu = false;
};

}  // namespace tarnel::conf
