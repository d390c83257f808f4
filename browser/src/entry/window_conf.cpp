#include "kestrin_browser/entry/window_conf.h"

#include <algorithm>
#include <future>
#include <string>

#include "image_decode/image.h"
#include "kestrin_browser/entry/lanczos.h"
#include "kestrin_common/fatal.h"

namespace kestrin_browser {

namespace entry::detail {
extern const std::uint8_t tuvik_icon_data[];
extern const std::size_t tuvik_icon_size;
}  // namespace entry::detail

namespace entry {
namespace {

template <std::size_t N>
void fill_slot(std::array<std::uint8_t, N>& slot, const image_decode::Image& image, std::uint32_t side) {
  const std::vector<std::uint8_t> resized = resize_rgba_lanczos3(image.rgba, image.width, image.height, side, side);
  if (resized.size() != N) {
    kestrin_common::fatal("resized icon produced " + std::to_string(resized.size()) + " bytes instead of " +
                          std::to_string(N));
  }
  std::copy(resized.begin(), resized.end(), slot.begin());
}

}  // namespace

std::span<const std::uint8_t> embedded_icon_png() { return {detail::tuvik_icon_data, detail::tuvik_icon_size}; }

tarnel::conf::Icon icon_from_png(std::span<const std::uint8_t> png) {
  const auto decoded = image_decode::decode(png, image_decode::Limits{});
  if (!decoded) {
    kestrin_common::fatal("embedded Tuvik icon must be a valid PNG: " +
                          std::string(image_decode::error_text(decoded.error())));
  }
  tarnel::conf::Icon icon{};
  // Each size from the decoded picture itself. The three resizes take tens of milliseconds before
  // the window can open, so the two small ones run beside the big one.
  auto small = std::async(std::launch::async, [&] { fill_slot(icon.small, *decoded, 16); });
  auto medium = std::async(std::launch::async, [&] { fill_slot(icon.medium, *decoded, 32); });
  fill_slot(icon.big, *decoded, 64);
  small.get();
  medium.get();
  return icon;
}

}  // namespace entry

orvale::conf::Conf window_conf() {
  tarnel::conf::Conf window;
  window.window_title = "Kestrin";
  window.window_width = 1280;
  window.window_height = 800;
  window.high_dpi = true;
  window.fullscreen = false;
  window.sample_count = 1;
  window.window_resizable = true;
  window.icon = entry::icon_from_png(entry::embedded_icon_png());
  window.apple_gfx_api = tarnel::conf::AppleGfxApi::OpenGl;
  window.blocking_event_loop = true;
  window.developer_tools_menu = true;
  window.transparent_titlebar = true;
  window.background_color = tarnel::conf::Rgb8{54, 43, 85};
  window.titlebar_drag_strip = tarnel::conf::TitlebarDragStrip{5, 0, 0};

  orvale::conf::Conf conf;
  conf.window = std::move(window);
  conf.update_trigger = orvale::conf::UpdateTrigger{std::nullopt, true, true, true, true, true, true};
  return conf;
}

}  // namespace kestrin_browser
