/*
 * Builds a surface around an inert view that claims the pointer down to and including y = 78 and
 * leaves lower positions and the keyboard to the guest.
 */
#include "kestrin_browser/entry/stand_in_surface.h"

#include <memory>

namespace kestrin_browser::entry {

quarvell::ProductSurface stand_in_surface(const quarvell::ProductHostContext&) {
  quarvell::ProductSurface surface;
  surface.view = std::make_unique<quarvell::InertProductView>();
  // A y that is not a number compares false: the guest's.
  surface.pointer_capture =
      std::make_shared<const std::function<bool(float, float)>>([](float, float y) { return y <= chrome_content_top; });
  surface.keyboard_capture = std::make_shared<const std::function<bool()>>([] { return false; });
  // The same 54, 43, 85 as the background in window_conf, scaled to 0..1.
  surface.clear_color = orvale::color::Color{54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1.0f};
  surface.content_top = chrome_content_top;
  return surface;
}

}  // namespace kestrin_browser::entry
