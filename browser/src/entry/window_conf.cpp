/*
 * Assembles the window's settings and cuts its icon out of one block of bytes linked into the
 * program. window_conf fills the window part first, calling embedded_icon on the way, then moves
 * it into the framework's configuration beside the update triggers.
 */
#include "kestrin_browser/entry/window_conf.h"

#include <algorithm>
#include <string>

#include "kestrin_common/fatal.h"

namespace kestrin_browser {

namespace entry::detail {
extern const std::uint8_t tuvik_icon_sizes_data[];
extern const std::size_t tuvik_icon_sizes_size;
}  // namespace entry::detail

namespace entry {

tarnel::conf::Icon embedded_icon() {
  // Resized at build time; the build step checked every size's length.
  const std::span<const std::uint8_t> sizes{detail::tuvik_icon_sizes_data, detail::tuvik_icon_sizes_size};
  tarnel::conf::Icon icon{};
  // The copies below do not check how much is left, so the block must be exactly as long as the
  // three slots together.
  if (sizes.size() != sizeof icon.small + sizeof icon.medium + sizeof icon.big) {
    kestrin_common::fatal("the embedded icon sizes hold " + std::to_string(sizes.size()) + " bytes");
  }
  auto next = sizes.begin();
  // Each call fills one slot and moves next past it, so the calls must follow the order in which
  // the sizes were written: small, medium, big.
  const auto take = [&](auto& slot) {
    std::copy_n(next, slot.size(), slot.begin());
    next += static_cast<std::ptrdiff_t>(slot.size());
  };
  take(icon.small);
  take(icon.medium);
  take(icon.big);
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
  window.icon = entry::embedded_icon();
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
