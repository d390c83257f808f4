#pragma once

// What a product calls while it builds its document view: the document configuration for product
// documents, the document view sized to the window, and that view in the shape the shell's frame
// loop drives.

#include <memory>

#include "brastel_dom/document/document.h"
#include "brastel_shell_tarnel/view.h"
#include "quarvell/product_surface.h"
#include "quarvell/view_layer.h"
#include "sarvo/waker.h"
#include "zembra_native_dom/zembra_document.h"

namespace quarvell {

// No base URL, viewport, user-agent sheets, providers or media type (the engine's defaults apply),
// and a font context of the system fonts plus the embedded "Bullet" font.
[[nodiscard]] brastel_dom::document::DocumentConfig document_config();

// A window size in physical pixels as the view takes it: each side rounded to the nearest whole
// pixel, halves away from zero (1599.5 x 900.4 gives 1600 x 900).
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> view_size(std::pair<float, float> physical);

// Puts the document into a document view over the whole window, drawing with the framework's GL
// context. Main thread, with the window open.
[[nodiscard]] brastel_shell_tarnel::view::BrastelView brastel_view(
    std::unique_ptr<zembra_native_dom::zembra_document::ZembraDocument> document);

// A document view as the shell's product view. Sizes and positions pass through unchanged (both
// sides count physical pixels). After each update it polls a framework document once more with a
// waker that asks the window for a frame, so that work arriving while the window sleeps (a task
// woken from a worker thread, a "schedule render" call) is rendered without waiting for input.
//
// The view's picture is kept in a window-sized layer and painted again only in frames where it may
// have changed (the view's damage, an animating document, a new window size), and then only where
// its draws differ from the last frame's; the frame loop lays the layer over the window only
// where the window changed.
class BrastelProductView final : public ProductView {
 public:
  // `wake` defaults to the window layer's redraw request.
  explicit BrastelProductView(brastel_shell_tarnel::view::BrastelView view, std::function<void()> wake = {});

  void resize(std::uint32_t width, std::uint32_t height) override { view_.resize(width, height); }
  void update() override;
  void draw_with_ctx_at(tarnel::graphics::RenderingBackend& gl, std::uint32_t x, std::uint32_t y) override;
  [[nodiscard]] const ViewPicture* picture() const override { return &picture_; }
  void composite(tarnel::graphics::RenderingBackend& gl, std::span<const PixelRect> rects) override;
  [[nodiscard]] bool is_animating() override { return view_.is_animating(); }
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_change_at() override {
    return view_.next_caret_change();
  }

  void mouse_motion(float x, float y) override { view_.mouse_motion(x, y); }
  void mouse_button_down(tarnel::event::MouseButton button, float x, float y) override {
    view_.mouse_button_down(button, x, y);
  }
  void mouse_button_up(tarnel::event::MouseButton button, float x, float y) override {
    view_.mouse_button_up(button, x, y);
  }
  void mouse_wheel(float dx, float dy) override { view_.mouse_wheel(dx, dy); }
  void key_down(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers, bool repeat) override {
    view_.key_down(key, modifiers, repeat);
  }
  void key_up(tarnel::event::KeyCode key, tarnel::event::KeyMods modifiers) override { view_.key_up(key, modifiers); }
  void char_event(char32_t character, tarnel::event::KeyMods modifiers) override {
    view_.char_event(character, modifiers);
  }
  void ime_event(tarnel::event::ImeEvent event) override { view_.ime_event(event); }
  [[nodiscard]] bool has_keyboard_focus() override { return view_.has_text_focus(); }
  void focus_lost() override { view_.focus_lost(); }
  void pointer_left() override { view_.pointer_left(); }

  [[nodiscard]] brastel_shell_tarnel::view::BrastelView& view() noexcept { return view_; }
  // How many frames painted the view rather than reusing its kept picture.
  [[nodiscard]] std::uint64_t repaints() const noexcept { return repaints_; }

 private:
  brastel_shell_tarnel::view::BrastelView view_;
  ViewLayer layer_;
  ViewPicture picture_;
  std::uint64_t repaints_ = 0;
  bool polled_work_ = false;  // the extra poll of the latest update rendered something
  zembra_native_dom::zembra_document::ZembraDocument* framework_document_ = nullptr;
  sarvo::Waker waker_;
};

}  // namespace quarvell
