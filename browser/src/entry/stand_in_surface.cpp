#include "kestrin_browser/entry/stand_in_surface.h"

#include <memory>

namespace kestrin_browser::entry {
namespace {

class EmptyView final : public quarvell::ProductView {
 public:
  void resize(std::uint32_t, std::uint32_t) override {}
  void update() override {}
  void draw_with_ctx_at(tarnel::graphics::RenderingBackend&, std::uint32_t, std::uint32_t) override {}
  bool is_animating() override { return false; }
  void mouse_motion(float, float) override {}
  void mouse_button_down(tarnel::event::MouseButton, float, float) override {}
  void mouse_button_up(tarnel::event::MouseButton, float, float) override {}
  void mouse_wheel(float, float) override {}
  void key_down(tarnel::event::KeyCode, tarnel::event::KeyMods, bool) override {}
  void key_up(tarnel::event::KeyCode, tarnel::event::KeyMods) override {}
  void char_event(char32_t, tarnel::event::KeyMods) override {}
  void ime_event(tarnel::event::ImeEvent) override {}
};

}  // namespace

quarvell::ProductSurface stand_in_surface(const quarvell::ProductHostContext&) {
  quarvell::ProductSurface surface;
  surface.view = std::make_unique<EmptyView>();
  // A y that is not a number compares false: the guest's.
  surface.pointer_capture =
      std::make_shared<const std::function<bool(float, float)>>([](float, float y) { return y <= chrome_content_top; });
  surface.keyboard_capture = std::make_shared<const std::function<bool()>>([] { return false; });
  surface.clear_color = orvale::color::Color{54 / 255.0f, 43 / 255.0f, 85 / 255.0f, 1.0f};
  surface.content_top = chrome_content_top;
  return surface;
}

}  // namespace kestrin_browser::entry
